// The printer and serial ports of the drive map: a command that reads only
// part of the job, a FIFO whose reader comes later, a device that is not
// there. None of them may stop the program or make it wait for long.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/printer_port.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

using kvp::PortOutput;
using kvtest::TempDir;

namespace {

// Sends n bytes one status and one write at a time, as printing does;
// the number sent before the port stopped being ready.
size_t sendUntilNotReady(PortOutput& p, size_t n) {
    const uint8_t c = 'x';
    for (size_t i = 0; i < n; ++i) {
        if (p.status(200) != kvp::kPortReady) return i;
        if (p.write(std::span<const uint8_t>(&c, 1)) != 0) return i;
    }
    return n;
}

TEST(PrinterPort, ACommandThatEndsAfterPartOfTheJobIsNoLongerReadyAndRaisesNoSignal) {
    TempDir t;
    kvtest::Watchdog dog("a command reading part of the job", 30);
    PortOutput p("| head -c 10 > '" + (t / "got") + "'", true);
    const size_t sent = sendUntilNotReady(p, 4u << 20);
    EXPECT_LT(sent, size_t(4u << 20));   // the broken pipe was seen, the program still runs
    EXPECT_EQ(t.read("got"), std::string(10, 'x'));
    // The port says so (once it is asked), and trying again starts the
    // command again.
    if (p.isOpen()) {
        EXPECT_EQ(p.status(0), kvp::kPortAbsent);
    }
    EXPECT_EQ(p.status(0), kvp::kPortReady);
    EXPECT_EQ(p.close(1000), 0);
}

TEST(PrinterPort, ACommandThatTakesEverythingDeliversItAtClose) {
    TempDir t;
    kvtest::Watchdog dog("a command taking the job", 30);
    PortOutput p("| cat > '" + (t / "got") + "'", true);
    EXPECT_EQ(sendUntilNotReady(p, 100000), 100000u);
    EXPECT_EQ(p.flush(2000), kvp::kPortReady);
    EXPECT_EQ(p.close(2000), 0);
    EXPECT_EQ(t.read("got"), std::string(100000, 'x'));
    // A failing command is reported at the end of the job.
    PortOutput failing("| cat > /dev/null; exit 4", true);
    EXPECT_EQ(sendUntilNotReady(failing, 10), 10u);
    EXPECT_NE(failing.close(2000), 0);
}

TEST(PrinterPort, AFifoIsReadyOnceSomebodyReadsIt) {
    TempDir t;
    const std::string fifo = t / "printer.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    kvtest::Watchdog dog("a FIFO as the printer", 30);
    PortOutput p(fifo, true);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(p.status(500), kvp::kPortAbsent);   // nobody reads: not there, at once
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(p.status(500), kvp::kPortReady);
    EXPECT_EQ(sendUntilNotReady(p, 5), 5u);
    EXPECT_EQ(p.flush(500), kvp::kPortReady);
    char buf[16] = {};
    EXPECT_EQ(read(reader, buf, sizeof buf), 5);
    // A reader that reads no more: the pipe fills and the port times out.
    EXPECT_LT(sendUntilNotReady(p, 4u << 20), size_t(4u << 20));
    EXPECT_NE(p.close(200), 0);
    close(reader);
}

TEST(PrinterPort, AMissingDeviceIsNotThereAndASerialPortIsNeverCreated) {
    TempDir t;
    PortOutput com(t / "ttyS9", false);
    EXPECT_EQ(com.status(100), kvp::kPortAbsent);
    const uint8_t c = 'x';
    EXPECT_NE(com.write(std::span<const uint8_t>(&c, 1)), 0);
    EXPECT_FALSE(t.exists("ttyS9"));
    PortOutput empty("|   ", true);
    EXPECT_EQ(empty.status(100), kvp::kPortAbsent);
}

}  // namespace
