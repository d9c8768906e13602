#pragma once
// A name service for tests, in place of the system's for the object's life: names answer
// from a table (any other is not found), and while held every lookup waits, as with a
// resolver that takes queries and never answers. Release, or the end of the object, lets the
// waiting lookups answer. A held lookup gives up by itself after a minute, so that code that
// wrongly waits for one fails its checks instead of hanging the test. It stands in for the
// shared lookup (common/sys/NameLookup); a suite whose libraries resolve names themselves
// (libcurl) links qv_heldsystemnames as well, which puts it before the system's getaddrinfo.
#include "common/sys/NameLookup.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace qvtest {

class CHeldNames {
public:
    // answers: name -> dotted address.
    explicit CHeldNames(std::map<std::string, std::string> answers, bool held = false);
    ~CHeldNames();
    CHeldNames(const CHeldNames&) = delete;
    CHeldNames& operator=(const CHeldNames&) = delete;

    void Release();
    // Release, then waits on this thread's loop for the answer of one more share of the name's
    // lookup, joined behind those waiting now: by then each of them has had its answer, or was
    // dropped. False when it did not come.
    ::testing::AssertionResult ReleaseAndSettle(const std::string& name);
    // Lookups from now on wait again, until Release.
    void Hold();
    // Lookups waiting now.
    int Waiting() const;
    // How often the name was asked for.
    int Lookups(const std::string& name) const;

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with lookups that may outlive the object
};

// The resolver of the CHeldNames alive now; empty while none is.
qvsys::NameResolver HeldNamesResolver();

} // namespace qvtest
