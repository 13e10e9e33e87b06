// The key-prompt utility: prints a prompt from its command tail, waits for
// one key out of a list from the same tail and ends with the key's position.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv::askkv {

// Reads one key: its ASCII code (0 for an extended key), 27 for Esc, a
// negative value when no more input can come.
using KeySource = std::function<int()>;
// Receives the bytes to print (prompt, echo, bell, message).
using OutputSink = std::function<void(const std::string&)>;

// The DOS command tail rebuilt from program arguments: a leading blank, the
// arguments joined by blanks, then a carriage return. Without arguments the
// tail holds only the carriage return.
std::string commandTail(const std::vector<std::string>& args);

// Runs the prompt on a command tail (the text after the program name, ended
// by a carriage return; one is supplied when missing). dosMajor is the major
// DOS version. Returns the exit code.
int run(std::string tail, const KeySource& readKey, const OutputSink& out, int dosMajor = 6);

}  // namespace kv::askkv
