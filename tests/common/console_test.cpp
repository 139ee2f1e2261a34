// The console's text mode and the encoding of its fixed messages.
#include "common/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "driver/console_texts.h"
#include "driver/round_lines.h"

namespace trainer {

namespace {

std::string Cp932(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8;
  std::string out(in.size() * 2, '\0');
  char* source = in.data();
  char* target = out.data();
  std::size_t sourceLeft = in.size();
  std::size_t targetLeft = out.size();
  EXPECT_NE(iconv(converter, &source, &sourceLeft, &target, &targetLeft), static_cast<size_t>(-1));
  iconv_close(converter);
  out.resize(out.size() - targetLeft);
  return out;
}

TEST(Messages, JapaneseTextsAreCp932Bytes) {
  EXPECT_EQ(kPreparingMemory, Cp932("メモリ準備中 : %7d / %d\r"));
  EXPECT_EQ(kMemoryReady, Cp932("\nメモリ準備終了\n"));
  EXPECT_EQ(kExtractingFeatures, Cp932("特徴量抽出中 : %7d / %d\r"));
  EXPECT_EQ(kImageUnreadable, Cp932("画像データが読み込めません！！\n"));
  EXPECT_EQ(kExtractionDone, Cp932("\n特徴抽出終了\n"));
  EXPECT_EQ(std::string(kSeparator), std::string(43, '-') + "\n");
}

std::string Captured(void (*write)(Console&)) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  {
    Console console(fds[1]);
    write(console);
  }
  close(fds[1]);
  std::string bytes;
  char chunk[256];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  close(fds[0]);
  return bytes;
}

TEST(Console, LineFeedsBecomeCrLfAndLoneCarriageReturnsStay) {
  EXPECT_EQ(Captured([](Console& c) {
              c.Printf("%7d / %d\r", 0, 11346);
              c.Print("\nA\n\nB");
              c.Printf(kRatesReport, 1.0, 0.0001);
            }),
            "      0 / 11346\r\r\nA\r\n\r\nB"
            "Ture positive : pr1.000000\r\nFalse positive fpr0.000100\r\n");
}

TEST(Console, NonBlockingPipeReadLateGetsEveryByte) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string expected;
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char chunk[1000];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) received.append(chunk, n);
  });
  {
    Console console(fds[1]);
    for (int i = 0; i < 4000; ++i) {
      console.Printf("line %d\n", i);
      expected += "line " + std::to_string(i) + "\r\n";
    }
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_EQ(received, expected);
}

}  // namespace

}  // namespace trainer
