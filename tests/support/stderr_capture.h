// Collects what the code under test writes to one of its standard
// descriptors (standard error, where traces go; standard output, where a
// receiver may put the data), for as long as the object lives or until
// text() is asked.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

class DescriptorCapture {
public:
    explicit DescriptorCapture(int fd) : m_fd(fd)
    {
        std::fflush(nullptr);
        m_file = std::tmpfile();
        m_saved = ::dup(m_fd);
        if (!m_file || m_saved < 0 || ::dup2(::fileno(m_file), m_fd) < 0)
            throw std::runtime_error("cannot capture descriptor " + std::to_string(m_fd));
    }
    ~DescriptorCapture()
    {
        restore();
        if (m_file)
            std::fclose(m_file);
    }
    DescriptorCapture(const DescriptorCapture&) = delete;
    DescriptorCapture& operator=(const DescriptorCapture&) = delete;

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
            std::fflush(nullptr);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    int m_fd;
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

class StderrCapture : public DescriptorCapture {
public:
    StderrCapture() : DescriptorCapture(STDERR_FILENO) {}
};

class StdoutCapture : public DescriptorCapture {
public:
    StdoutCapture() : DescriptorCapture(STDOUT_FILENO) {}
};
