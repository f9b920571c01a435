// Fuzz target for the question's text form: any bytes parsed once as they
// are and once with a right End line put after them (so the fuzzer reaches
// the fields behind the check value). A form taken must encode again and
// parse back to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/net/sealed_form.h"
#include "net/poll_form.h"

namespace {

void check(const std::string& text) {
    std::string why;
    const auto form = poll_form_parse(text, &why);
    if (!form) {
        if (why.empty()) std::abort();  // every refusal says why
        return;
    }
    const auto again = poll_form_encode(*form, &why);
    if (!again || poll_form_parse(*again, &why) != form) {
        std::fprintf(stderr, "a form taken does not encode and parse back: %s\n", why.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    check(text);
    // And sealed, so the fields behind the check value are reached.
    if (const auto whole = fuzz_form::sealed(text)) check(*whole);
    return 0;
}
