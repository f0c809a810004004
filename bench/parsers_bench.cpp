// CPU cost of the byte formats the program reads and writes: the DNS query and answer
// walk, the history file and the registry hive text. None of them may show up beside
// the network round trips they serve; the numbers make that visible.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/dns_probe.h"
#include "engine/md5.h"
#include "history/history_file.h"
#include "platform/registry/reg_file.h"
#include "tests/lab/dns_lab_server.h"

namespace {

// Times the DNS, history, registry text and MD5 routines in isolation, on inputs built in memory.
// Each benchmark prepares its input before the timed loop and passes results to DoNotOptimize so
// the calls are not optimised away. The parsing benchmarks first check that their sample is
// accepted, because a rejected one would time only the failure path. Those with a size argument
// also report bytes per second.
void BM_BuildDnsQuery(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(engine::BuildDnsQuery("www.sina.com.cn", 0x1234));
}
BENCHMARK(BM_BuildDnsQuery);

void BM_ExtractFirstAnswer(benchmark::State& state) {
    // A CNAME chain before the A records, as large sites answer.
    lab::DnsScript script = lab::DnsScript::A({"192.0.2.10", "192.0.2.11"});
    script.cnames = {"www.sina.com.cn.edge.example", "edge.example.cdn.example"};
    const std::vector<uint8_t> reply =
        lab::BuildDnsReply(engine::BuildDnsQuery("www.sina.com.cn", 7), script);
    platform::Ipv4Address answer = 0;
    // SkipWithError does not leave the function, but it keeps the loop below from running any
    // iteration, so no return is needed here.
    if (!engine::ExtractFirstAnswer(reply, &answer)) state.SkipWithError("no answer in reply");
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::ExtractFirstAnswer(reply, &answer));
    }
}
BENCHMARK(BM_ExtractFirstAnswer);

history::HistoryList SampleHistory(size_t records) {
    history::HistoryList list;
    for (size_t i = 0; i < records; ++i) {
        list.push_back({"114.114.114." + std::to_string(i % 256), "8.8.4.4",
                        133536879302500000ull + i * 10'000'000ull});
    }
    return list;
}

void BM_EncodeHistory(benchmark::State& state) {
    const history::HistoryList list = SampleHistory(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> file;
    for (auto _ : state) benchmark::DoNotOptimize(history::EncodeHistory(list, 3, 5, &file));
    // The size is read after the loop because the encoder is what fills the buffer.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_EncodeHistory)->Arg(10)->Arg(1000);

void BM_DecodeHistory(benchmark::State& state) {
    std::vector<uint8_t> file;
    history::EncodeHistory(SampleHistory(static_cast<size_t>(state.range(0))), 3, 5, &file);
    history::HistoryList list;
    // The trial decode also needs its own copy, or the loop would start from bytes already
    // unscrambled.
    std::vector<uint8_t> check = file;
    if (!history::DecodeHistory(check.data(), check.size(), &list)) {
        state.SkipWithError("sample history does not decode");
    }
    for (auto _ : state) {
        // This copy is made inside the timed loop, so its cost is part of the reported time.
        std::vector<uint8_t> copy = file;  // decoding unscrambles in place
        benchmark::DoNotOptimize(history::DecodeHistory(copy.data(), copy.size(), &list));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeHistory)->Arg(10)->Arg(1000);

// Each adapter adds one key with two values and a closing blank line; the dword is hexadecimal, so
// 0000000a reads as 10.
std::string SampleHive(int adapters) {
    std::string text = std::string(platform::kRegFileHeader) + "\n\n";
    for (int i = 0; i < adapters; ++i) {
        text += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters"
                "\\Interfaces\\{eth" + std::to_string(i) + "}]\n";
        text += "\"NameServer_Vokbak\"=\"114.114.114.114,8.8.8.8\"\n";
        text += "\"NameServer_Vokexpire\"=dword:0000000a\n\n";
    }
    return text;
}

void BM_ParseRegFile(benchmark::State& state) {
    const std::string text = SampleHive(static_cast<int>(state.range(0)));
    platform::RegistryTree check;
    if (!platform::ParseRegFile(platform::Hive::LocalMachine, text, &check)) {
        state.SkipWithError("sample hive does not parse");
    }
    for (auto _ : state) {
        // A new tree per iteration keeps entries of earlier passes out; building and destroying it
        // is timed too.
        platform::RegistryTree tree;
        benchmark::DoNotOptimize(platform::ParseRegFile(platform::Hive::LocalMachine, text, &tree));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRegFile)->Arg(4)->Arg(200);

void BM_Md5Hex(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(engine::Md5Hex(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// The larger input is 64 << 10 = 65,536 bytes.
BENCHMARK(BM_Md5Hex)->Arg(100)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
