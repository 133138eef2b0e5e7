#include "tests/sigil/platform_stub.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "loader/platform/platform.h"

namespace sigil_test {

StubState &Stub()
{
    static StubState state;
    return state;
}

void ResetStub()
{
    for (void *block : Stub().live) {
        std::free(block);
    }
    Stub() = StubState{};
}

std::string LogText()
{
    std::string all;
    for (const std::string &line : Stub().log) {
        all += line;
    }
    return all;
}

bool LogHas(const std::string &text)
{
    return LogText().find(text) != std::string::npos;
}

}  // namespace sigil_test

using sigil_test::Stub;

void *mem_malloc(uint64_t size)
{
    Stub().allocations++;
    if (Stub().failAt != 0 && Stub().allocations == Stub().failAt) {
        return nullptr;
    }
    void *block = std::malloc(size == 0 ? 1 : size);
    Stub().live.push_back(block);
    return block;
}

void mem_free(void *block)
{
    auto &live = Stub().live;
    auto it = std::find(live.begin(), live.end(), block);
    if (it == live.end()) {
        Stub().badFrees++;
        return;
    }
    live.erase(it);
    std::free(block);
}

void log_print(uint32_t level, const char *fmt, ...)
{
    char line[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    (void)level;
    Stub().log.emplace_back(line);
}
