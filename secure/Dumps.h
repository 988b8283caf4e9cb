// Keeping the secret and the keys out of the dumps a system makes of a
// process that crashes or is killed: a core file, or what a crash reporter
// (apport, systemd-coredump, Windows Error Reporting) takes. Only a secure
// program asks for it; a plain one, and the unit tests, are dumped as ever.
#pragma once

#include <cstddef>

namespace secure {

// From now on the process makes no core dump (Linux: not dumpable, which
// also makes its /proc files root's alone), and every block handed to
// KeepOutOfDumps is left out of any dump still made: a crash reporter
// that fs.suid_dumpable=2 lets take one.
void StopDumps();

// Leaves the pages that hold [data, data + size) out of dumps, once
// StopDumps has run; before that nothing. On Linux a page stays left out
// after the block has gone, which costs a dump only the bytes of its
// neighbours. On Windows only a block that lives for the whole run may
// come here (Windows Error Reporting registers at most 512, and each one
// for as long as it lives); with lasting false nothing is done there.
void KeepOutOfDumps(const void* data, std::size_t size, bool lasting = false);

}  // namespace secure
