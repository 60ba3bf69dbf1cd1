/*
 * Takes call stacks and turns them into text: currentTrace does both at once, while TracedError
 * keeps bare addresses and looks up their names only in trace().
 */
#include "platform/sys/Trace.h"

#include <boost/stacktrace.hpp>
#include <sstream>

namespace zsys {

QString currentTrace(int skip)
{
    std::ostringstream out;
    // The added 1 leaves out this function's own frame; at most 128 are kept.
    out << boost::stacktrace::stacktrace(std::size_t(skip) + 1, 128);
    return QString::fromStdString(out.str());
}

TracedError::TracedError()
{
    // Skip this constructor and the error's own.
    const boost::stacktrace::stacktrace st(2, 64);
    frames_.reserve(st.size());
    for (const boost::stacktrace::frame& f : st)
        frames_.push_back(f.address());
}

QString TracedError::trace() const
{
    std::ostringstream out;
    int i = 0;
    for (const void* addr : frames_) {
        const boost::stacktrace::frame f(addr);
        out << (i < 10 ? " " : "") << i << "# " << f << '\n';
        ++i;
    }
    return QString::fromStdString(out.str());
}

}  // namespace zsys
