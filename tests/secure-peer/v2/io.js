'use strict'
// The peer's console: received lines and events ("# ...") to stdout, typed
// lines from stdin, and the exit status.
const readline = require('readline')

const Status = Object.freeze({ OK: 0, FAILED: 1, USAGE: 2, TIMEOUT: 3 })

function say (text) {
  process.stdout.write(text + '\n')
}

function event (text) {
  say('# ' + text)
}

// Ends once stdout has taken everything written.
function end (status) {
  process.stdout.write('', () => process.exit(status))
}

function fail (reason) {
  event('failed ' + reason)
  end(Status.FAILED)
}

// Typed lines, held until the chat is secure and then sent in order; when
// stdin ends, onEnd runs once the chat is secure and all is sent.
class Typed {
  constructor (onEnd) {
    this.waiting = []
    this.send = null
    this.ended = false
    this.onEnd = onEnd
    const lines = readline.createInterface({ input: process.stdin })
    lines.on('line', (line) => this.typed(line))
    lines.on('close', () => {
      this.ended = true
      if (this.send !== null) this.onEnd()
    })
  }

  typed (line) {
    if (this.send === null) this.waiting.push(line)
    else this.send(line)
  }

  // The chat is secure: lines go out through send from now on.
  open (send) {
    this.send = send
    for (const line of this.waiting.splice(0)) send(line)
    if (this.ended) this.onEnd()
  }

  // The chat is not secure any more (a new handshake): lines wait again.
  hold () {
    this.send = null
  }
}

module.exports = { Status, say, event, end, fail, Typed }
