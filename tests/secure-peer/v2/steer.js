'use strict'
// Typed lines that steer the peer instead of being sent as they are:
//   /flip TEXT   TEXT sealed, then one byte of its ciphertext flipped
//   /replay      the latest transport message sent, again, byte for byte
// Anything else goes out as a chat line.
const { chatPlaintext } = require('./seal')

// A function that sends one typed line through session, with toBytes
// framing a sealed message (with its counter) for the transport.
function sender (session, toBytes, write) {
  let last = null
  return (line) => {
    if (line === '/replay') {
      if (last !== null) write(last)
      return
    }
    const flip = line.startsWith('/flip ')
    const { counter, sealed } = session().seal(chatPlaintext(flip ? line.slice(6) : line))
    if (flip) sealed[0] ^= 0x01
    last = toBytes(counter, sealed)
    write(last)
  }
}

module.exports = { sender }
