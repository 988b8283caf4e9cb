// The host's ten attempts for its secret. An attempt is counted when its
// M2 goes out, since each M2 lets its receiver test one guess offline; one
// whose M3 authenticates gives its place back, any other end spends it.
// While pending and failed attempts fill the budget no new M2 goes out, so
// no more than ten guesses can ever fail.
#pragma once

namespace secure {

class AttemptBudget {
public:
    static constexpr int ATTEMPTS = 10;

    // Whether a new M2 may go out; if so, it is counted as pending.
    bool Take();
    // A pending attempt's M3 authenticated.
    void GiveBack();
    // A pending attempt ended otherwise; its number among the failures
    // (ATTEMPTS: the secret is spent).
    int Fail();

    // Whether Take would count a new M2 now.
    bool Free() const { return pending + failed < ATTEMPTS; }
    bool Spent() const { return failed >= ATTEMPTS; }
    int Failed() const { return failed; }
    int Pending() const { return pending; }

private:
    int pending = 0;
    int failed = 0;
};

}  // namespace secure
