// Microbenchmarks of the core alone: every entry through quillet::run_macro
// on inputs lexed from Rust text and given host spans, as the compiler side
// hands them over, plus the whole C++ side of one call (the `extern "C"`
// call: wire decode, macro, answer). Counters give the time per input token;
// a scaling run over growing format strings checks that the cost stays
// linear.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/host.hpp"
#include "entry/entry.hpp"
#include "macros/macros.hpp"
#include "tt/tt.hpp"
#include "wire/wire.hpp"

namespace {

using quillet::MacroId;
using quillet::tt::TokenStream;

// The host a call gets, as inside the compiler: memory from malloc, spans
// that never join. It counts the bytes it holds for the core, and the most
// it held at once since the last reset.
struct CallHost {
    std::size_t held = 0;
    std::size_t peak = 0;

    static void* alloc(void* ctx, std::size_t size) {
        auto* self = static_cast<CallHost*>(ctx);
        self->held += size;
        self->peak = std::max(self->peak, self->held);
        return std::aligned_alloc(16, (size + 15) & ~std::size_t{15});
    }
    static void release(void* ctx, void* block, std::size_t size) {
        static_cast<CallHost*>(ctx)->held -= size;
        std::free(block);
    }
    static void* resize(void* ctx, void* block, std::size_t old_size, std::size_t size) {
        auto* self = static_cast<CallHost*>(ctx);
        self->held += size - old_size;
        self->peak = std::max(self->peak, self->held);
        return std::realloc(block, size);
    }
    [[noreturn]] static void fatal(void*, const char* message, std::size_t len) {
        std::fprintf(stderr, "quillet core fault: %.*s\n", static_cast<int>(len), message);
        std::abort();
    }

    [[nodiscard]] quillet::QuilletHost hooks() { return {this, &alloc, &release, &fatal, nullptr, &resize}; }
};

CallHost& call_host() {
    static CallHost host;
    return host;
}

// One call of the macro as the entry makes it: a fresh arena, an answer
// that may name the input's trees. Returns the answer's size in bytes.
std::size_t expand_once(MacroId id, TokenStream input, std::size_t wire_len) {
    const quillet::QuilletHost hooks = call_host().hooks();
    quillet::Arena arena(hooks);
    quillet::builder::Writer out(arena, quillet::wire::InputTrees{input.tape(), 2},
                                 quillet::entry::expected_answer(id, static_cast<std::uint32_t>(wire_len)));
    quillet::Str abort;
    if (!quillet::run_macro(id, input, out, abort)) {
        std::fprintf(stderr, "bench input aborted: %.*s\n", static_cast<int>(abort.len), abort.ptr);
        std::abort();
    }
    benchmark::DoNotOptimize(out.data());
    return out.size();
}

// ---------------------------------------------------------------------------
// Inputs, in the forwarded form the runtime's public macros produce.

const char* const kFlags[] = {"", ":?", ":#x", ":b", ":X", ":#?"};

// A format string with `placeholders` placeholders cycling over `named`
// named arguments (or positional ones when `named` is 0), and those arguments.
std::string format_body(int placeholders, int named) {
    std::string fmt = "(\"";
    std::string args;
    for (int i = 0; i < placeholders; ++i) {
        fmt += "item " + std::to_string(i) + " = {";
        if (named > 0) {
            fmt += "n" + std::to_string(i % named);
        }
        fmt += kFlags[i % 6];
        fmt += "}, ";
    }
    fmt += "\")";
    if (named > 0) {
        for (int k = 0; k < named; ++k) {
            args += ", (n" + std::to_string(k) + " = (values[" + std::to_string(k) + "] + 1))";
        }
    } else {
        for (int i = 0; i < placeholders; ++i) {
            args += ", ((x" + std::to_string(i) + " * 2))";
        }
    }
    return fmt + args;
}

std::string small_format() {
    return R"(("x = {}, y = {:?}, z = {name:#x}"), ((a)), ((b + 1)), (name = (c.len())))";
}

std::string literal_only(std::size_t bytes) {
    std::string body = "(\"";
    const std::string line = "The quick brown fox jumps over the lazy dog {{braces}} 0123456789\\n";
    while (body.size() < bytes) {
        body += line;
    }
    return body + "\")";
}

std::string concat_args(int n) {
    std::string body;
    for (int i = 0; i < n; ++i) {
        if (i != 0) {
            body += ", ";
        }
        switch (i % 4) {
            case 0:
                body += "(\"piece " + std::to_string(i) + "\")";
                break;
            case 1:
                body += "(" + std::to_string(i) + "u32)";
                break;
            case 2:
                body += "(CONST_" + std::to_string(i) + ")";
                break;
            default:
                body += "('c')";
                break;
        }
    }
    return body;
}

std::string with_prefix(MacroId id, const std::string& body) {
    switch (id) {
        case MacroId::FormatcIfImpl:
        case MacroId::FormatcpIfImpl:
            return "({flag}) " + body;
        case MacroId::WritecImpl:
            return "(w) " + body;
        default:
            return body;
    }
}

std::string respan_body(int n) {
    std::string body = "(anchor) ";
    for (int i = 0; i < n; ++i) {
        body += i % 10 == 9 ? "[x (y)] " : "a + ";
    }
    return body;
}

// ---------------------------------------------------------------------------

struct Case {
    MacroId id;
    // Holds the input's tape and text: lexed here, every token and group
    // with its own host span, numbered from 2 in input order as the
    // compiler side numbers them.
    std::unique_ptr<quillet::test::Host> lexed;
    TokenStream input;
    std::size_t tokens;
    std::size_t bytes;  // of the input text
    std::vector<std::uint8_t> wire;
};

Case make_case(MacroId id, const std::string& text) {
    Case c{id, std::make_unique<quillet::test::Host>(), {}, 0, text.size(), {}};
    std::string error;
    c.input = c.lexed->lex(text, &error);
    if (!error.empty()) {
        std::fprintf(stderr, "bench input does not lex %s\n", error.c_str());
        std::abort();
    }
    c.tokens = c.input.end_index() - c.input.begin_index();
    // The input as the compiler side writes it: every token written out.
    {
        quillet::builder::Writer encoder(c.lexed->arena());
        encoder.stream(c.input);
        c.wire.assign(encoder.data(), encoder.data() + encoder.size());
    }
    // A benchmark on an input that fails would time the error path.
    quillet::builder::Writer out(c.lexed->arena(), c.lexed->last_input());
    quillet::Str abort;
    const bool answered = quillet::run_macro(id, c.input, out, abort);
    std::string bad;
    const TokenStream answer =
        answered ? quillet::test::read_answer(*c.lexed, out, c.lexed->last_input(), &bad) : TokenStream();
    if (!answered || !bad.empty() ||
        quillet::test::to_string(c.lexed->arena(), answer).find("compile_error") != std::string::npos) {
        std::fprintf(stderr, "bench input for %s does not expand cleanly\n",
                     std::string(quillet::test::view(quillet::kMacroNames[static_cast<int>(id)])).c_str());
        std::abort();
    }
    return c;
}

void set_counters(benchmark::State& state, const Case& c) {
    state.counters["tokens"] = static_cast<double>(c.tokens);
    state.counters["per_byte"] = benchmark::Counter(
        static_cast<double>(c.bytes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_token"] = benchmark::Counter(
        static_cast<double>(c.tokens), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run_core(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(expand_once(c.id, c.input, c.wire.size()));
    }
    set_counters(state, c);
}

void run_wire(benchmark::State& state, const Case& c) {
    const auto span_count = static_cast<std::uint32_t>(c.tokens + 2);
    const quillet::QuilletHost hooks = call_host().hooks();
    for (auto _ : state) {
        quillet::entry::Expansion out{};
        quillet_expand(&hooks, c.id, c.wire.data(), c.wire.size(), span_count, &out);
        benchmark::DoNotOptimize(out.data);
        quillet_free_expansion(&hooks, &out);
    }
    set_counters(state, c);
}

std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

std::vector<std::string>& case_names() {
    static std::vector<std::string> all;
    return all;
}

void add(const std::string& name, MacroId id, const std::string& text) {
    cases().push_back(make_case(id, text));
    case_names().push_back(name);
    const std::size_t index = cases().size() - 1;
    // With repetitions, the fastest one is reported beside the mean and the
    // median: the one least slowed by the rest of the machine.
    const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    benchmark::RegisterBenchmark(("core/" + name).c_str(),
                                 [index](benchmark::State& s) { run_core(s, cases()[index]); })
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark(("wire/" + name).c_str(),
                                 [index](benchmark::State& s) { run_wire(s, cases()[index]); })
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", fastest);
}

void register_all() {
    cases().reserve(64);
    const MacroId formats[] = {MacroId::FormatcpImpl, MacroId::FormatcImpl, MacroId::FormatcIfImpl,
                               MacroId::FormatcpIfImpl, MacroId::WritecImpl};
    for (MacroId id : formats) {
        const std::string name(quillet::test::view(quillet::kMacroNames[static_cast<int>(id)]));
        add(name + "/small", id, with_prefix(id, small_format()));
        add(name + "/large_1000ph_200named", id, with_prefix(id, format_body(1000, 200)));
        add(name + "/literal_64KiB", id, with_prefix(id, literal_only(64 * 1024)));
    }
    add("__concatcp_impl/small", MacroId::ConcatcpImpl, concat_args(3));
    add("__concatcp_impl/1000_args", MacroId::ConcatcpImpl, concat_args(1000));
    add("respan_to/small", MacroId::RespanTo, respan_body(3));
    add("respan_to/1000_tokens", MacroId::RespanTo, respan_body(1000));
    for (int n : {100, 1000, 10000}) {
        add("scaling/__formatcp_impl/" + std::to_string(n), MacroId::FormatcpImpl, format_body(n, n / 5));
    }
}

// Keeps each benchmark's time per iteration by name, for the scaling
// ratios: the fastest and the median repetition (the one run's time when
// there are no repetitions).
class Recorder : public benchmark::ConsoleReporter {
public:
    struct Times {
        double fastest = 0;
        double median = 0;
        int repetitions = 1;
    };
    Recorder() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            Times& t = times[run.run_name.str()];
            const double time = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
                t = Times{time, time, 1};
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                t.fastest = time;
                t.repetitions = static_cast<int>(run.repetitions);
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                t.median = time;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Times> times;
};

// The most memory one call of each scaling size holds from the host at
// once (arena blocks and the answer buffer), and its ratio per step.
void report_peaks() {
    std::size_t previous = 0;
    for (std::size_t i = 0; i < cases().size(); ++i) {
        const std::string& name = case_names()[i];
        if (name.rfind("scaling/", 0) != 0) {
            continue;
        }
        call_host().peak = 0;
        expand_once(cases()[i].id, cases()[i].input, cases()[i].wire.size());
        const std::size_t peak = call_host().peak;
        std::printf("peak memory %s: %.2f MB", name.c_str(), static_cast<double>(peak) / 1e6);
        if (previous != 0) {
            std::printf(" (%.2fx for 10x input)", static_cast<double>(peak) / static_cast<double>(previous));
        }
        std::printf("\n");
        previous = peak;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Inside rustc the core allocates through the compiler's own allocator.
    // Two habits of glibc's would otherwise distort the largest inputs: it
    // hands memory back to the system after each iteration (fresh pages on
    // the next), and it walks every small free block whenever a large one
    // is freed (fast-bin consolidation), which grows with the input.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MXFAST, 0);
    // `core_bench --expand <case> <times>`: expands one case that many times
    // and nothing else, for counting instructions under valgrind (the work
    // of one expansion is the difference between two counts). It reports
    // the answer's size, the most memory one call held from the host, and
    // the process's peak resident memory (the input included).
    if (argc == 4 && std::string_view(argv[1]) == "--expand") {
        register_all();
        const auto& names = case_names();
        const auto it = std::find(names.begin(), names.end(), argv[2]);
        if (it == names.end()) {
            std::fprintf(stderr, "no case named %s\n", argv[2]);
            return 1;
        }
        const Case& c = cases()[static_cast<std::size_t>(it - names.begin())];
        std::size_t bytes = 0;
        call_host().peak = 0;
        for (int i = std::atoi(argv[3]); i > 0; --i) {
            bytes += expand_once(c.id, c.input, c.wire.size());
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%zu answer bytes, %zu bytes held per call at most, %ld KiB peak resident\n", bytes,
                    call_host().peak, usage.ru_maxrss);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    register_all();
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // Linear cost: 10x the input must cost at most 11x the time. With
    // repetitions (best interleaved: `--benchmark_enable_random_interleaving`)
    // the check takes each size's fastest repetition, the one least slowed
    // by the rest of the machine; the medians' ratio is printed beside it.
    bool linear = true;
    for (const char* layer : {"core", "wire"}) {
        const std::string base = std::string(layer) + "/scaling/__formatcp_impl/";
        const auto& t = recorder.times;
        for (auto [lo, hi] : {std::pair{"100", "1000"}, std::pair{"1000", "10000"}}) {
            auto a = t.find(base + lo);
            auto b = t.find(base + hi);
            if (a == t.end() || b == t.end()) {
                continue;
            }
            const double ratio = b->second.fastest / a->second.fastest;
            linear = linear && ratio <= 11.0;
            std::printf("scaling %s: %s -> %s placeholders: %.2fx time for 10x input (%s)", layer, lo, hi, ratio,
                        ratio <= 11.0 ? "linear" : "SUPERLINEAR");
            if (a->second.repetitions > 1) {
                std::printf("; fastest of %d repetitions, medians %.2fx", a->second.repetitions,
                            b->second.median / a->second.median);
            }
            std::printf("\n");
        }
    }
    report_peaks();
    benchmark::Shutdown();
    return linear ? 0 : 2;
}
