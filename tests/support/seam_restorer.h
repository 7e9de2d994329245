// Puts a table of replaceable calls back as it was, whatever a test replaced in
// it, when the test's scope ends (an ASSERT that returns early included).
#pragma once

#include "os/seam.h"

namespace testsupport {

// Any table of the seam's kind: os::systemCalls(), or a layer's own
// (mfc::detail::frameworkCalls()).
template <class Table>
class TableRestorer {
public:
    explicit TableRestorer(Table& table) : m_table(table), m_saved(table) {}
    ~TableRestorer() { m_table = m_saved; }
    TableRestorer(const TableRestorer&) = delete;
    TableRestorer& operator=(const TableRestorer&) = delete;

private:
    Table& m_table;
    Table m_saved;
};

// The system's calls, which nearly every test that fails a call replaces.
class SeamRestorer : public TableRestorer<os::SystemCalls> {
public:
    SeamRestorer() : TableRestorer(os::systemCalls()) {}
};

} // namespace testsupport
