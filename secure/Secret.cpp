#include "Secret.h"

namespace secure {

SecretText NormaliseSecret(std::string_view typed)
{
    SecretText normalised(typed.size());
    for (char c : typed) {
        if (c == ' ' || c == '-')
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        normalised.Append(std::string_view(&c, 1));
    }
    return normalised;
}

bool LongEnough(const SecretText& normalised)
{
    return normalised.View().size() >= SECRET_MIN;
}

bool UsableSecret(const SecretText& normalised)
{
    return LongEnough(normalised) && normalised.View().size() <= SECRET_MAX;
}

bool CodeFromDraw(std::uint32_t draw, SecretText& code)
{
    constexpr std::uint32_t DRAW_LIMIT = 4200000000u;
    constexpr int DIGITS = 8;
    if (draw >= DRAW_LIMIT)
        return false;
    std::uint32_t value = draw % 100000000u;
    char text[DIGITS + 1];
    for (int i = DIGITS; i > 0; --i, value /= 10)
        text[i - (i > DIGITS / 2 ? 0 : 1)] = static_cast<char>('0' + value % 10);
    text[DIGITS / 2] = '-';
    SecretText made(DIGITS + 1);
    made.Append(std::string_view(text, sizeof text));
    Wipe(text, sizeof text);
    Wipe(&value, sizeof value);
    code = std::move(made);
    return true;
}

SecretText MakeCode()
{
    SecretText code;
    // Each draw is refused with a chance of about 2%: a hundred refusals in
    // a row do not happen with a working random source.
    for (int tries = 0; tries < 100; ++tries) {
        std::uint32_t draw = 0;
        RandomBytes(std::span(reinterpret_cast<std::uint8_t*>(&draw), sizeof draw));
        bool taken = CodeFromDraw(draw, code);
        Wipe(&draw, sizeof draw);
        if (taken)
            break;
    }
    return code;
}

}  // namespace secure
