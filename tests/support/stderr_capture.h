// Collects what the code under test writes to standard error (descriptor 2),
// where traces go, for as long as the object lives or until text() is asked.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(STDERR_FILENO);
        if (!m_file || m_saved < 0 || ::dup2(::fileno(m_file), STDERR_FILENO) < 0)
            throw std::runtime_error("cannot capture standard error");
    }
    ~StderrCapture()
    {
        restore();
        if (m_file)
            std::fclose(m_file);
    }

    // Everything written so far; stops capturing.
    std::string text()
    {
        restore();
        std::string all;
        std::rewind(m_file);
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, m_file))
            all.append(buffer, n);
        return all;
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    std::FILE* m_file = nullptr;
    int m_saved = -1;
};
