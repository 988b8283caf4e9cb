/*
 * Checks two translations into Windows Sockets numbers: plain errno values through TranslateErrno,
 * and name lookup results through TranslateLookupError, which takes the lookup's code and the
 * errno saved with it. Where the wording matters, the number goes on through MakeStatus and
 * DescribeError, so the tests also cover the text a user would read. The tests share no state and
 * may run in any order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

#include "ErrnoTranslate.h"
#include "NetStatus.h"

namespace {

TEST(TranslateErrno, GivesTheWindowsSocketsNumber)
{
    // The mapping is not one to one: EPIPE and ENOTCONN both give 10057. EAGAIN and EWOULDBLOCK
    // are the same value on Linux but may differ elsewhere, so both have a row.
    const struct {
        int native;
        int windows;
    } cases[] = {
        {0, 0},
        {EINTR, 10004},
        {EACCES, 10013},
        {EINVAL, 10022},
        {EMFILE, 10024},
        {EAGAIN, 10035},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036},
        {EALREADY, 10037},
        {ENOTSOCK, 10038},
        {EDESTADDRREQ, 10039},
        {EMSGSIZE, 10040},
        {EAFNOSUPPORT, 10047},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ENETDOWN, 10050},
        {ENETUNREACH, 10051},
        {ENETRESET, 10052},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {ENOBUFS, 10055},
        {EISCONN, 10056},
        {ENOTCONN, 10057},
        {EPIPE, 10057},
        {ESHUTDOWN, 10058},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {ELOOP, 10062},
        {ENAMETOOLONG, 10063},
        {EHOSTDOWN, 10064},
        {EHOSTUNREACH, 10065},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateErrno(c.native), c.windows) << "errno " << c.native;
}

TEST(TranslateErrno, ErrorWithoutCounterpartStillFails)
{
    // EDOM is an arithmetic error with no socket counterpart. Since 0 translates to 0, a result of
    // 0 here would turn a failure into success.
    int number = TranslateErrno(EDOM);
    EXPECT_NE(number, 0);
    EXPECT_EQ(DescribeError(MakeStatus(number, NetErrorKind::General)), "General network error: ");
}

TEST(TranslateLookupError, GivesTheWindowsNumbers)
{
    EXPECT_EQ(TranslateLookupError(0, 0), 0);
    EXPECT_EQ(TranslateLookupError(EAI_NONAME, 0), 11001);
    EXPECT_EQ(TranslateLookupError(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(TranslateLookupError(EAI_FAIL, 0), 11003);
    EXPECT_EQ(TranslateLookupError(EAI_NODATA, 0), 11004);
    // EAI_SYSTEM hands the decision to the second argument, so ECONNREFUSED gives 10061, just as
    // TranslateErrno does.
    EXPECT_EQ(TranslateLookupError(EAI_SYSTEM, ECONNREFUSED), 10061);
    EXPECT_NE(TranslateLookupError(EAI_SYSTEM, 0), 0);
}

TEST(TranslateLookupError, EveryFailureHasADetailText)
{
    // A system error the texts do not know, and the lookup's own mistakes,
    // are the resolver's failure, never an empty reason.
    const struct {
        int error;
        int savedErrno;
        int number;
    } cases[] = {
        {EAI_SYSTEM, ENOENT, 11003}, {EAI_SYSTEM, 0, 11003},   {EAI_FAMILY, 0, 11003},
        {EAI_SERVICE, 0, 11003},     {EAI_SOCKTYPE, 0, 11003}, {EAI_BADFLAGS, 0, 11003},
        {EAI_ADDRFAMILY, 0, 11004},  {EAI_MEMORY, 0, 10055},
    };
    for (const auto& c : cases) {
        int number = TranslateLookupError(c.error, c.savedErrno);
        EXPECT_EQ(number, c.number) << c.error;
        // The bare prefix would mean that DescribeError has no text for the number.
        EXPECT_NE(DescribeError(MakeStatus(number, NetErrorKind::DomainNotFound)),
                  "Domain not found: ")
            << c.error;
    }
}

}  // namespace
