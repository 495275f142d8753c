#include <cstdio>

int main() {
  std::puts("sorbel: would open the main window on http://sorbel.localhost/");
  return 0;
}
