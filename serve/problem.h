// An HTTP error answered as problem details (`application/problem+json`): the status, a type
// naming the kind of problem, a short title and the detail of this case.
#pragma once

#include <stdexcept>
#include <string>

namespace korund {

class EProblem : public std::runtime_error {
 public:
  EProblem(int status, std::string type, std::string title, const std::string& detail)
      : std::runtime_error(detail),
        FStatus(status),
        FType(std::move(type)),
        FTitle(std::move(title)) {}
  int Status() const { return FStatus; }
  // The full type URI of the problem.
  std::string TypeUri() const { return "urn:tarnEq:korund:problem:" + FType; }
  const std::string& Title() const { return FTitle; }
  // The problem document's JSON text.
  std::string Body() const;
  // The methods a 405 names in its Allow header.
  std::string Allow;

 private:
  int FStatus;
  std::string FType;
  std::string FTitle;
};

}  // namespace korund
