#pragma once
// Busy work beside a benchmark on the cores it runs on, so that figures on a
// loaded machine come from the bench alone: a process of its own (started
// from the bench's program with --self-load) with `threads` threads at the
// bench's nice value, on the bench's cores, each spinning or, with
// `churnMiB`, allocating, touching and freeing that much memory over and
// over as a compiler beside the program does. With `pageOutMs`, it also
// takes the bench's file pages (its code and read-only data) from memory
// every that many milliseconds (process_madvise MADV_PAGEOUT, as root), so
// that what it runs next is read from disk again, as under memory pressure:
// without filling the machine's memory, and only pages no other process
// maps. It ends with the bench.
#include "private_x_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace self_load {

inline constexpr const char* kFlag = "--self-load";

// Takes the file-backed pages of process `pid` from memory.
inline void pageOut(int pidfd, pid_t pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  if (!maps.open(QIODevice::ReadOnly)) return;
  std::vector<iovec> ranges;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    // "start-end perms offset dev inode path": a path, and not the heap or stack.
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 6 || !f[5].startsWith('/')) continue;
    const QList<QByteArray> span = f[0].split('-');
    const quintptr start = span.value(0).toULongLong(nullptr, 16);
    const quintptr end = span.value(1).toULongLong(nullptr, 16);
    if (end > start) ranges.push_back({reinterpret_cast<void*>(start), size_t(end - start)});
  }
  for (size_t at = 0; at < ranges.size(); at += IOV_MAX)
    ::syscall(SYS_process_madvise, pidfd, ranges.data() + at, std::min(ranges.size() - at, size_t(IOV_MAX)),
              MADV_PAGEOUT, 0U);
}

// In the load's own process (argv: kFlag threads churnMiB pageOutMs
// benchPid): works until the bench ends.
inline int runLoad(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int threads = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1;
  const size_t churn = argc > 3 ? size_t(std::max(0, std::atoi(argv[3]))) << 20 : 0;
  const int pageOutMs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
  const pid_t bench = argc > 5 ? pid_t(std::atoi(argv[5])) : 0;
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
  const int pidfd = pageOutMs > 0 && bench > 0 ? int(::syscall(SYS_pidfd_open, bench, 0U)) : -1;
  for (;;) {
    if (pidfd < 0) {
      ::pause();
      continue;
    }
    pageOut(pidfd, bench);
    std::this_thread::sleep_for(std::chrono::milliseconds(pageOutMs));
  }
}

// Started by the bench: the load's process, from this program again.
class Load {
 public:
  Load() = default;
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  ~Load() { stop(); }

  bool start(int threads, int churnMiB, int pageOutMs = 0) {
    if (threads <= 0 && pageOutMs <= 0) return true;
    _threads = threads;
    _churnMiB = churnMiB;
    _pageOutMs = pageOutMs;
    endWithThisProcess(_process);
    _process.setProcessChannelMode(QProcess::ForwardedChannels);
    _process.start(QCoreApplication::applicationFilePath(),
                   {QString::fromLatin1(kFlag), QString::number(threads), QString::number(churnMiB),
                    QString::number(pageOutMs), QString::number(QCoreApplication::applicationPid())});
    return _process.waitForStarted(10000);
  }
  void stop() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.kill();
    _process.waitForFinished(10000);
  }
  QString description() const {
    if (_threads <= 0 && _pageOutMs <= 0) return QStringLiteral("no load of its own");
    QString text = QStringLiteral("its own load: %1 busy thread(s) in a process beside it, on its cores%2")
                       .arg(_threads)
                       .arg(_churnMiB > 0
                                ? QStringLiteral(", each allocating, touching and freeing %1 MiB in turn").arg(_churnMiB)
                                : QStringLiteral(", spinning"));
    if (_pageOutMs > 0)
      text += QStringLiteral("; its file pages taken from memory every %1 ms").arg(_pageOutMs);
    return text;
  }

 private:
  QProcess _process;
  int _threads = 0;
  int _churnMiB = 0;
  int _pageOutMs = 0;
};

inline bool isLoadProcess(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], kFlag) == 0; }

}  // namespace self_load
