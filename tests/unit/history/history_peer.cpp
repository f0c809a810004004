// A second instance of the program's history side, for tests across processes.
//   history_peer add PRIMARY SECONDARY   load, add one record, save
//   history_peer list                    load and print the records
//   history_peer hold MARKER P S         load, create MARKER, wait until it is removed,
//                                        then add one record and save
// Prints "load=<0|1> save=<0|1> count=<n>" and then one line per record.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "history/history_file.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool loaded = history::LoadHistory();
    int saved = -1;
    if (std::strcmp(argv[1], "add") == 0 && argc == 4) {
        history::AddHistoryRecord(argv[2], argv[3]);
        saved = history::SaveHistory() ? 1 : 0;
    } else if (std::strcmp(argv[1], "hold") == 0 && argc == 5) {
        std::FILE* marker = std::fopen(argv[2], "w");
        if (!marker) return 2;
        std::fclose(marker);
        while (std::FILE* still = std::fopen(argv[2], "r")) {
            std::fclose(still);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        history::AddHistoryRecord(argv[3], argv[4]);
        saved = history::SaveHistory() ? 1 : 0;
    } else if (std::strcmp(argv[1], "list") != 0) {
        return 2;
    }
    std::printf("load=%d save=%d count=%zu\n", loaded ? 1 : 0, saved,
                history::HistoryRecordCount());
    for (size_t i = 0; i < history::HistoryRecordCount(); ++i) {
        history::OptimizeRecord record;
        history::GetHistoryRecord(i, &record);
        std::printf("%s|%s|%" PRIu64 "\n", record.primary.c_str(), record.secondary.c_str(),
                    static_cast<uint64_t>(record.time));
    }
    return 0;
}
