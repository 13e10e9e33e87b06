#include "askkv/askkv.h"

namespace kv::askkv {

namespace {

constexpr char kCR = 13;

unsigned char fold(unsigned char c) { return (c >= 97 && c <= 122) ? static_cast<unsigned char>(c - 32) : c; }

}  // namespace

std::string commandTail(const std::vector<std::string>& args) {
    std::string tail;
    for (const std::string& a : args) {
        tail += ' ';
        tail += a;
    }
    tail += kCR;
    return tail;
}

int run(std::string tail, const KeySource& readKey, const OutputSink& out, int dosMajor) {
    if (dosMajor <= 1) {
        out("Incorrect DOS\r\n");
        return 0;
    }
    // The tail always ends at a carriage return; nothing is read beyond it.
    size_t end = tail.find(kCR);
    if (end == std::string::npos) {
        tail += kCR;
        end = tail.size() - 1;
    } else {
        tail.resize(end + 1);
    }

    size_t promptStart = 0, keyStart = 0;
    bool promptBegun = false, keysBegun = false;
    size_t i = 0;
    // Prompt phase: up to the first comma.
    bool keyPhase = false;
    for (; i < end; ++i) {
        char& b = tail[i];
        if (b == ',') {
            b = 0;
            ++i;
            keyPhase = true;
            break;
        }
        if (b == '"') {
            if (!promptBegun) {
                promptBegun = true;
                promptStart = i + 1;
            } else {
                b = '$';
            }
        }
    }
    // Key phase: after the first comma, up to a second one.
    if (keyPhase) {
        for (; i < end; ++i) {
            char& b = tail[i];
            if (b == ',') {
                b = 0;
                break;
            }
            b = static_cast<char>(fold(static_cast<unsigned char>(b)));
            if (b == '"') {
                if (!keysBegun) {
                    keysBegun = true;
                    keyStart = i + 1;
                } else {
                    b = 0;
                }
            }
        }
    }

    // The prompt runs to its "$"; without one it stops at the end of the tail.
    size_t promptEnd = tail.find('$', promptStart);
    if (promptEnd == std::string::npos || promptEnd > end) promptEnd = end;
    if (promptEnd > promptStart) out(tail.substr(promptStart, promptEnd - promptStart));

    auto listByte = [&](size_t pos) -> unsigned char {
        return keyStart + pos <= end ? static_cast<unsigned char>(tail[keyStart + pos]) : 0;
    };
    for (;;) {
        int key = readKey();
        // Esc, and Ctrl-C or the end of input, leave with the code so far.
        if (key < 0 || key == 27 || key == 3) return 0;
        unsigned char k = fold(static_cast<unsigned char>(key & 0xFF));
        if (listByte(0) <= 13) return 0;  // an empty list: any key ends
        for (size_t pos = 0; pos < 255 && listByte(pos) > 13; ++pos) {
            if (listByte(pos) == k) {
                std::string echo(1, static_cast<char>(k));
                if (k != 7) echo += " \r\n";
                out(echo);
                return static_cast<int>(pos + 1);
            }
        }
        out("\a");
    }
}

}  // namespace kv::askkv
