// Test helper: a register stand-in on the far end of a line that answers with prepared bytes
// and records what it received.
//
// It answers ENQ with ACK (or the next prepared ENQ answer) and each complete request frame
// with the next prepared answer; with nothing prepared it stays silent.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/memory_port.h"
#include "protocol/frame.h"

namespace korund::testing {

class TScriptedPeer {
 public:
  using TAnswer = std::function<std::string(const TRequestFrame&)>;

  // A peer on the master side of a pseudo-terminal.
  explicit TScriptedPeer(int masterFd)
      : FRead([masterFd](std::string& out) {
          pollfd p{masterFd, POLLIN, 0};
          if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) return;
          char buffer[512];
          const ssize_t n = read(masterFd, buffer, sizeof buffer);
          if (n > 0) out.append(buffer, static_cast<size_t>(n));
        }),
        FWrite([masterFd](const std::string& bytes) {
          size_t done = 0;
          while (done < bytes.size()) {
            const ssize_t n = write(masterFd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
          }
        }) {
    Start();
  }

  // A peer on the far end of an in-memory line.
  explicit TScriptedPeer(TMemoryLine line)
      : FRead([line](std::string& out) { out += line.FromPort->PopWait(512, TDeadline(10)); }),
        FWrite([line](const std::string& bytes) { line.ToPort->Push(bytes); }) {
    Start();
  }

  ~TScriptedPeer() {
    FStop = true;
    FThread.join();
  }

  // A well-formed reply echoing the request's identifier and command.
  static TAnswer Reply(TFields fields = {}, uint8_t errorCode = 0) {
    return [=](const TRequestFrame& r) {
      return BuildReply(r.PacketID, r.Command, errorCode, fields);
    };
  }
  static TAnswer Raw(std::string bytes) {
    return [=](const TRequestFrame&) { return bytes; };
  }

  void Answer(TAnswer answer) {
    std::lock_guard lock(FLock);
    FAnswers.push_back(std::move(answer));
  }
  void AnswerEnq(std::string bytes) {
    std::lock_guard lock(FLock);
    FEnqAnswers.push_back(std::move(bytes));
  }

  std::vector<std::string> Requests() const {
    std::lock_guard lock(FLock);
    return FRequests;
  }
  int EnqCount() const { return FEnqCount; }
  int FeedCount() const { return FFeedCount; }
  void ClearRecords() {
    std::lock_guard lock(FLock);
    FRequests.clear();
    FEnqCount = 0;
  }

 private:
  void Start() {
    FThread = std::thread([this] { Run(); });
  }

  void Run() {
    std::string buffer;
    while (!FStop) {
      FRead(buffer);
      // The line is read as the virtual register reads it; only the answers are scripted.
      TLineInput input;
      while (TakeLineInput(buffer, input)) {
        if (!input.IsFrame) {
          if (input.Byte == kENQ) ReplyToEnq();
          if (input.Byte == kLF) ++FFeedCount;
          continue;
        }
        TRequestFrame request;
        DecodeRequest(input.Frame, request);
        TAnswer answer;
        {
          std::lock_guard lock(FLock);
          FRequests.push_back(input.Frame);
          if (!FAnswers.empty()) {
            answer = std::move(FAnswers.front());
            FAnswers.pop_front();
          }
        }
        if (answer) FWrite(answer(request));
      }
    }
  }

  void ReplyToEnq() {
    ++FEnqCount;
    std::string answer = "\x06";
    {
      std::lock_guard lock(FLock);
      if (!FEnqAnswers.empty()) {
        answer = FEnqAnswers.front();
        FEnqAnswers.pop_front();
      }
    }
    FWrite(answer);
  }

  std::function<void(std::string&)> FRead;
  std::function<void(const std::string&)> FWrite;
  mutable std::mutex FLock;
  std::deque<TAnswer> FAnswers;
  std::deque<std::string> FEnqAnswers;
  std::vector<std::string> FRequests;
  std::atomic<int> FEnqCount{0}, FFeedCount{0};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace korund::testing
