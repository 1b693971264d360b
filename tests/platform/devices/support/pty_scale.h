#pragma once
// A scale on the other end of a pseudo-terminal: the test opens the port
// on Device(), reads what the program sent with ReadRequest and answers
// with Answer, in one write or in several.

#include <string>
#include <vector>

namespace devtest {

class PtyScale {
 public:
  PtyScale();   // a new pseudo-terminal pair
  ~PtyScale();  // closes the master side
  PtyScale(const PtyScale&) = delete;
  PtyScale& operator=(const PtyScale&) = delete;
  // The device file the program opens (the slave side).
  const std::string& Device() const { return FDevice; }
  // The bytes the program wrote, once `count` have come or `timeoutMs` passed.
  std::string ReadRequest(size_t count, int timeoutMs = 5000);
  // Writes each piece in its own write, `pauseMs` apart.
  void Answer(const std::vector<std::string>& pieces, int pauseMs = 20);

 private:
  int FMaster = -1;
  std::string FDevice;
};

}  // namespace devtest
