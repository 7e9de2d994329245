// A folder that refuses to name files, as one whose permissions changed while
// a file arrived, or a file system remounted read-only, does: a test program
// that links this has its own renameat2 resolve to the one here, which fails
// with the error given while a RefusedRenames lives and else calls the C
// library's.
#pragma once

namespace testsupport {

class RefusedRenames {
public:
    explicit RefusedRenames(int error);
    ~RefusedRenames();
    RefusedRenames(const RefusedRenames&) = delete;
    RefusedRenames& operator=(const RefusedRenames&) = delete;

    // How many renames it refused.
    int refused() const;
};

} // namespace testsupport
