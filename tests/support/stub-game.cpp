// Stands in for the game in the tests: notes in started.txt, in the folder
// it was started in, that it ran and where.
#include <filesystem>
#include <fstream>

int main() {
  std::u8string here = std::filesystem::current_path().u8string();
  std::ofstream out("started.txt", std::ios::binary);
  out << std::string(here.begin(), here.end()) << "\n";
  return 0;
}
