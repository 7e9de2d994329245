// One receive, from connecting to the commit: the judgement of how a stream
// ended, and the line that says so.
#include "engine.h"

namespace receiver {

OutputCheck checkOutput(const std::string& path, bool replace)
{
    (void)path;
    (void)replace;
    return {};
}

Result receive(const Request& request, Observer& observer, const Cancellation& cancellation)
{
    (void)request;
    (void)cancellation;
    Result result;
    result.outcome = Outcome::NoConnection;
    result.text = "not yet";
    observer.finished(result);
    return result;
}

} // namespace receiver
