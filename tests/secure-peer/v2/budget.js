'use strict'
// The host's count of attempts for its secret: 10 for a run. An M2 takes
// one, an M3 that authenticates gives it back, any other end spends it.
const io = require('./io')

const ATTEMPTS = 10

class Budget {
  constructor () {
    this.pending = 0
    this.failed = 0
    this.sids = new Set() // every sid answered in this run
  }

  get spent () {
    return this.failed >= ATTEMPTS
  }

  get free () {
    return this.pending + this.failed < ATTEMPTS
  }

  used (sid) {
    return this.sids.has(sid.toString('hex'))
  }

  take (sid) {
    this.sids.add(sid.toString('hex'))
    ++this.pending
  }

  giveBack () {
    --this.pending
  }

  fail (who, reason) {
    --this.pending
    ++this.failed
    io.event(`refused ${who}: ${reason} (failed attempt ${this.failed} of ${ATTEMPTS})`)
    if (this.failed === ATTEMPTS) io.event('spent')
  }
}

module.exports = { Budget, ATTEMPTS }
