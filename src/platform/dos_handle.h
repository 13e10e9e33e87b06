// A DOS file handle owned by a scope: whatever way the scope is left, the
// handle is closed. close() closes it earlier and gives the DOS result, for
// the writers that must know their data reached the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/machine.h"

namespace kvp {

class DosHandle {
public:
    explicit DosHandle(Machine& m) : m_(m) {}
    ~DosHandle() { (void)close(); }
    DosHandle(const DosHandle&) = delete;
    DosHandle& operator=(const DosHandle&) = delete;

    [[nodiscard]] int open(const std::string& dosPath, int mode) {
        (void)close();
        return m_.open(dosPath, mode, h_);
    }
    [[nodiscard]] int create(const std::string& dosPath, uint8_t attr = 0) {
        (void)close();
        return m_.create(dosPath, attr, h_);
    }
    [[nodiscard]] int read(std::span<char> buffer, uint32_t& done) {
        return m_.read(h_, buffer.data(), uint32_t(buffer.size()), done);
    }
    [[nodiscard]] int write(std::span<const std::byte> bytes, uint32_t& done) {
        return m_.write(h_, bytes.data(), uint32_t(bytes.size()), done);
    }
    [[nodiscard]] int seek(int64_t offset, int whence, int64_t& position) {
        return m_.seek(h_, offset, whence, position);
    }
    [[nodiscard]] int setLength(int64_t length) { return m_.setLength(h_, length); }
    [[nodiscard]] int getTime(uint16_t& time, uint16_t& date) { return m_.getFileTime(h_, time, date); }
    [[nodiscard]] int setTime(uint16_t time, uint16_t date) { return m_.setFileTime(h_, time, date); }
    [[nodiscard]] int commit() { return m_.commit(h_); }
    // A scratch file that becomes dosPath only at commit (Machine::createScratch).
    [[nodiscard]] int createScratch(const std::string& dosPath, uint8_t attr = 0) {
        (void)close();
        return m_.createScratch(dosPath, attr, h_);
    }
    // Gives a scratch file its name (Machine::commitFile); the handle is closed after it.
    [[nodiscard]] int commitScratch(const std::string& longName, bool replace) {
        int r = m_.commitFile(h_, longName, replace);
        h_ = -1;
        return r;
    }
    int handle() const { return h_; }
    // 0 when nothing is open.
    [[nodiscard]] int close() {
        if (h_ < 0) return 0;
        int r = m_.close(h_);
        h_ = -1;
        return r;
    }
    bool isOpen() const { return h_ >= 0; }

private:
    Machine& m_;
    int h_ = -1;
};

}  // namespace kvp
