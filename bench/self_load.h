#pragma once
// Busy work beside a benchmark on the cores it runs on, so that figures on a
// loaded machine come from the bench alone: a process of its own (started
// from the bench's program with --self-load) with `threads` threads at the
// bench's nice value, on the bench's cores, each spinning or, with
// `churnMiB`, allocating, touching and freeing that much memory over and
// over as a compiler beside the program does. It ends with the bench.
#include "private_x_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace self_load {

inline constexpr const char* kFlag = "--self-load";

// In the load's own process (argv: kFlag threads churnMiB): works until the
// bench ends.
inline int runLoad(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const size_t churn = argc > 3 ? size_t(std::max(0, std::atoi(argv[3]))) << 20 : 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  std::vector<std::thread> busy;
  for (int i = 0; i < threads; ++i) {
    busy.emplace_back([churn, page] {
      std::atomic<unsigned> sink{0};
      for (;;) {
        if (churn == 0) {
          for (unsigned k = 0; k < (1u << 20); ++k) sink.fetch_add(k, std::memory_order_relaxed);
          continue;
        }
        auto* block = static_cast<volatile char*>(std::malloc(churn));
        if (!block) continue;
        for (size_t at = 0; at < churn; at += size_t(page)) block[at] = char(at);
        std::free(const_cast<char*>(block));
      }
    });
  }
  for (;;) ::pause();
}

// Started by the bench: the load's process, from this program again.
class Load {
 public:
  Load() = default;
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  ~Load() { stop(); }

  bool start(int threads, int churnMiB) {
    if (threads <= 0) return true;
    _threads = threads;
    _churnMiB = churnMiB;
    endWithThisProcess(_process);
    _process.setProcessChannelMode(QProcess::ForwardedChannels);
    _process.start(QCoreApplication::applicationFilePath(),
                   {QString::fromLatin1(kFlag), QString::number(threads), QString::number(churnMiB)});
    return _process.waitForStarted(10000);
  }
  void stop() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.kill();
    _process.waitForFinished(10000);
  }
  QString description() const {
    if (_threads <= 0) return QStringLiteral("no load of its own");
    return QStringLiteral("its own load: %1 busy thread(s) in a process beside it, on its cores%2")
        .arg(_threads)
        .arg(_churnMiB > 0 ? QStringLiteral(", each allocating, touching and freeing %1 MiB in turn").arg(_churnMiB)
                           : QStringLiteral(", spinning"));
  }

 private:
  QProcess _process;
  int _threads = 0;
  int _churnMiB = 0;
};

inline bool isLoadProcess(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], kFlag) == 0; }

}  // namespace self_load
