'use strict'
// A UDP socket for the peer: sends to one address, and hands on only what
// comes from an address it is told to take.
const dgram = require('dgram')

function family (address) {
  return address && address.includes(':') ? 'udp6' : 'udp4'
}

// Bound to bindAddress (any of the family when undefined) and port (0:
// any); the family is that of the address it will talk to.
function open (bindAddress, port, onMessage, onReady, peerAddress = bindAddress) {
  const socket = dgram.createSocket(family(bindAddress || peerAddress))
  socket.on('message', onMessage)
  socket.on('error', (error) => {
    process.stderr.write(`peer: ${error.message}\n`)
    process.exit(2)
  })
  socket.bind({ address: bindAddress, port }, () => onReady && onReady(socket))
  return socket
}

function sameEndpoint (rinfo, address, port) {
  return rinfo.address === address && rinfo.port === port
}

// Counts transport messages that failed and shows the count at most once
// a second.
class DropCounter {
  constructor (show) {
    this.count = 0
    this.timer = null
    this.show = show
  }

  add () {
    ++this.count
    if (this.timer !== null) return
    this.timer = setTimeout(() => {
      this.show(this.count)
      this.count = 0
      this.timer = null
    }, 1000)
    this.timer.unref()
  }
}

module.exports = { open, family, sameEndpoint, DropCounter }
