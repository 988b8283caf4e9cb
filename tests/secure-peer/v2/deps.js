'use strict'
// The peer's only way to its npm packages. Without them it ends at once with
// one line that says how to get them, rather than with a stack trace.

function need (name) {
  try {
    return require(name)
  } catch (error) {
    if (error && error.code === 'MODULE_NOT_FOUND') {
      process.stderr.write(`peer: the npm package ${name} is missing: run scripts/install-deps\n`)
      process.exit(2)
    }
    throw error
  }
}

module.exports = {
  Noise: () => need('noise-handshake'),
  curve: () => need('noise-handshake/dh'),
  x25519: () => need('@noble/curves/ed25519').x25519
}
