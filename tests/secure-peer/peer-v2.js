#!/usr/bin/env node
'use strict'
// A peer for the chat's secure mode, version 2, written apart from our C++
// programs so that a fault shared by both of our ends cannot pass unseen:
// CPace and the wire on node's crypto, X25519 from @noble/curves, Noise from
// noise-handshake.
//
//   node peer-v2.js client|host tcp|udp PORT [options]
//
// The secret comes from --secret, else CHAT_SECRET (--spend, --silent and
// --replay-only need none). Lines on stdin go out as
// chat messages once the chat is secure (they wait until then); when stdin
// ends the peer ends, once secure and all is sent. Received chat lines go
// to stdout as their text; events go there as lines that begin with "# ":
//   # listening PORT            the host is ready (PORT 0 asks for any)
//   # connected                 a TCP client's connection is up
//   # m1 HEX                    the client's M1 (48 bytes), to replay later
//   # waiting                   a UDP client without an M2 after 1 s
//   # secure [ADDRESS:PORT]     the chat is secure
//   # failed REASON             the client's handshake failed (status 1):
//                               wrong-secret, refused busy|spent|version,
//                               version, no-answer, no-connection, closed
//   # v1 answer                 a UDP client got a datagram of type 1, 2 or 3
//   # no such chat              a UDP client was told so; a new handshake
//   # acked N                   a UDP client's host took its counters below N
//   # repeat dropped            a UDP host got a resent line it had shown
//   # refused ADDRESS:PORT: R   the host refused or lost an attempt
//   # spent                     the host's 10th failed attempt
//   # dropped N                 transport messages that failed or replayed
//   # closed                    the other side closed the TCP chat (status 0)
// Options:
//   --address A      client: the host's address; host: where it listens
//                    (default 127.0.0.1)
//   --bind A         client: the local address it sends from (127.0.0.2
//                    stands for another address on loopback)
//   --secret S       the secret (else CHAT_SECRET)
//   --timeout S      the run ends after S seconds, status 3 (default 30)
// Attacks:
//   --replay-m1 HEX  client: right behind its own M1, a recorded M1 from
//                    another socket (--replay-from A: its address), over UDP
//                    again every 5 ms for 1 s (--replay-for S: for S s),
//                    with the cookie it gets unless --ignore-cookie;
//                    reports "# replay sent N cookies C m2s M other O"
//                    (UDP) or "# replay answer m2|refused R|closed" (TCP)
//   --replay-only    with --replay-m1: only the replay, no handshake of its
//                    own (to follow another client's M1)
//   --forge-m2 N     host: N forged M2s (the client's sid, the rest random)
//                    ahead of the real one (over TCP one, in its place)
//   --silent N       client tcp: N connections that send nothing, each
//                    opened again at once when closed, until --timeout;
//                    reports "# silent closed K" and "# silent done K"
//   --v1-first       with --silent: each connection first sends a first
//                    frame of the first version (48 bytes), then holds
//   --spend N        client: up to N handshakes with wrong secrets, one
//                    after another, reporting "# attempt K: ANSWER"; status
//                    0 once the host refuses or stops answering
//   --ignore-cookie  UDP client: never answers a cookie (an M1 from a
//                    forged address)
//   --no-ack         UDP host: acknowledges nothing, as a host of 0.4.0
// Steering lines on stdin, once secure: "/flip TEXT" sends TEXT with one
// byte of its ciphertext flipped, "/replay" the latest transport message
// again, byte for byte.
// Status: 0 the chat or the attack ended as it should, 1 the handshake
// failed, 2 usage, 3 the time ran out. The TCP host takes one chat and
// ends with it.
const io = require('./v2/io')
const { normalise } = require('./v2/cpace')

const USAGE = 'usage: peer-v2.js client|host tcp|udp PORT [--address A] [--bind A] [--secret S] [--timeout S]' +
  ' [--replay-m1 HEX [--replay-from A] [--replay-for S] [--replay-only]] [--forge-m2 N] [--silent N [--v1-first]] [--spend N] [--ignore-cookie] [--no-ack]'

function usage (why) {
  process.stderr.write(`peer: ${why}\n${USAGE}\n`)
  process.exit(io.Status.USAGE)
}

function parse (argv) {
  const [role, transport, portText, ...rest] = argv
  if (!['client', 'host'].includes(role)) usage('the role is client or host')
  if (!['tcp', 'udp'].includes(transport)) usage('the transport is tcp or udp')
  const port = Number(portText)
  if (!Number.isInteger(port) || port < 0 || port > 65535) usage('the port is a number from 0 to 65535')
  const options = { role, transport, port, address: '127.0.0.1', bind: undefined, timeoutMs: 30000, forgeM2: 0, silent: 0, v1First: false, spend: 0, ignoreCookie: false }
  const number = (flag, text) => {
    const n = Number(text)
    if (!Number.isFinite(n) || n < 0) usage(`${flag} takes a number`)
    return n
  }
  for (let i = 0; i < rest.length; ++i) {
    const flag = rest[i]
    const value = () => {
      if (i + 1 >= rest.length) usage(`${flag} takes a value`)
      return rest[++i]
    }
    switch (flag) {
      case '--address': options.address = value(); break
      case '--bind': options.bind = value(); break
      case '--secret': options.secret = value(); break
      case '--timeout': options.timeoutMs = number(flag, value()) * 1000; break
      case '--replay-m1': {
        const hex = value()
        if (!/^[0-9a-fA-F]{96}$/.test(hex)) usage('--replay-m1 takes 48 bytes in hex')
        options.replayM1 = Buffer.from(hex, 'hex')
        break
      }
      case '--replay-from': options.replayFrom = value(); break
      case '--replay-for': options.replayForMs = number(flag, value()) * 1000; break
      case '--replay-only': options.replayOnly = true; break
      case '--forge-m2': options.forgeM2 = number(flag, value()); break
      case '--silent': options.silent = number(flag, value()); break
      case '--v1-first': options.v1First = true; break
      case '--spend': options.spend = number(flag, value()); break
      case '--ignore-cookie': options.ignoreCookie = true; break
      case '--no-ack': options.noAck = true; break
      default: usage(`unknown option ${flag}`)
    }
  }
  // The attacks that never use the secret need none.
  const needless = options.spend > 0 || options.silent > 0 || options.replayOnly
  const secret = options.secret !== undefined ? options.secret : (process.env.CHAT_SECRET || (needless ? 'unused' : undefined))
  if (secret === undefined) usage('no secret: --secret S or CHAT_SECRET')
  if (options.replayOnly && !options.replayM1) usage('--replay-only needs --replay-m1')
  options.prs = normalise(secret)
  if (options.prs.length === 0 || options.prs.length > 1024) usage('the secret is empty or longer than 1024 bytes')
  return options
}

const options = parse(process.argv.slice(2))
setTimeout(() => {
  io.event('timeout')
  io.end(io.Status.TIMEOUT)
}, options.timeoutMs + (options.silent > 0 ? 2000 : 0)).unref()

if (options.transport === 'tcp') {
  if (options.role === 'host') require('./v2/tcp-host').host(options)
  else {
    const tcp = require('./v2/tcp-client')
    if (options.silent > 0) tcp.silent({ ...options, connections: options.silent })
    else if (options.spend > 0) tcp.spend({ ...options, attempts: options.spend })
    else tcp.client(options)
  }
} else {
  const udp = options.role === 'host' ? require('./v2/udp-host') : require('./v2/udp-client')
  udp.run(options)
}
