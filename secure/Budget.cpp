#include "Budget.h"

namespace secure {

bool AttemptBudget::Take()
{
    if (!Free())
        return false;
    ++pending;
    return true;
}

void AttemptBudget::GiveBack()
{
    if (pending > 0)
        --pending;
}

int AttemptBudget::Fail()
{
    if (pending > 0)
        --pending;
    if (failed < ATTEMPTS)
        ++failed;
    return failed;
}

}  // namespace secure
