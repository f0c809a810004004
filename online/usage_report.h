// online/usage_report: what was recommended and chosen, reported to the poll service.
//
// StartUsageReport stores the texts in the report object and starts a report thread
// that POSTs one multipart form per chosen server: pass 0 for the first option, pass 1
// for the second when there is one. Each thread works on its own copy of the texts, so
// a report started while another runs does not change what the running one sends.
// Closing the main window waits a few seconds for the report threads still running
// (WaitForReportThreads with a limit); without a poll URL nothing is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace online {

inline constexpr const char* ReportType = "menzhen";

struct ReportTexts {
    std::string firstOption;   // pass 0, "dns_%d"
    std::string secondOption;  // pass 1; empty: no second pass
    std::string recommend;
    std::string state;
    int32_t number = 0;  // kept with the texts, not sent
};

// The report object; owned through a shared_ptr (make_shared), from which each report
// thread takes a strong reference of its own.
class log : public std::enable_shared_from_this<log> {
  public:
    ReportTexts Texts() const;
    void SetTexts(ReportTexts texts);

  private:
    mutable std::mutex lock_;
    ReportTexts texts_;
};

// False when the network library is unavailable, there is no poll URL, the object has
// no shared owner, or the thread cannot be started.
bool StartUsageReport(log* report, const std::string& firstOption, const std::string& secondOption,
                      const std::string& recommend, const std::string& state, int32_t number);

// One pass: true when the poll service answered errno 0. A pass without its option
// sends nothing and gives false.
bool SendReportPass(const ReportTexts& texts, int pass);
bool SendReportPass(log* report, int pass);

// Whether a report thread still runs, and the wait for all of them: without limit, or
// at most timeoutMs (true when none is left running; the others keep running).
bool ReportThreadsRunning();
void WaitForReportThreads();
bool WaitForReportThreads(uint32_t timeoutMs);

}  // namespace online
