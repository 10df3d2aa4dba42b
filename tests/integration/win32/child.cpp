// The child the process tests start. Its first argument says what it does:
//   args A...     writes each further argument, as the command line gives it back, and a NUL
//   stdin         writes the number of bytes its standard input holds
//   outputs N     writes N lines of 200 characters to each output, alternately; exits with 7
//   touch FILE    creates FILE

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/this_process.hpp"

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Read back by the platform layer, the way the application reads its own.
  const std::vector<std::string> args = vn::platform::command_line();
  if (args.size() < 2) return 2;
  const std::string& mode = args[1];
  if (mode == "args") {
    for (std::size_t i = 2; i < args.size(); ++i) std::cout << args[i] << '\0';
    return 0;
  }
  if (mode == "stdin") {
    std::size_t n = 0;
    while (std::cin.get() != EOF) ++n;
    std::cout << n;
    return 0;
  }
  if (mode == "outputs" && args.size() == 3) {
    const int lines = std::stoi(args[2]);
    const std::string line(199, 'x');
    for (int i = 0; i < lines; ++i) {
      std::cout << line << '\n' << std::flush;
      std::cerr << line << '\n' << std::flush;
    }
    return 7;
  }
  if (mode == "touch" && args.size() == 3) {
    // The argument is UTF-8; the file system wants the wide path.
    std::ofstream(std::filesystem::path(std::u8string(args[2].begin(), args[2].end()))) << "started";
    return 0;
  }
  return 2;
}
