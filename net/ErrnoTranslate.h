// POSIX error numbers to the Windows Sockets numbers the status texts use.
#pragma once

// An errno with no Windows Sockets counterpart is returned unchanged: it
// still makes a non-zero status, whose text is then the leading text alone.
int TranslateErrno(int error);

// A getaddrinfo result (EAI_*) to the Windows numbers 11001 to 11004, or to
// a socket error number that has a text of its own.
int TranslateLookupError(int error, int savedErrno);
