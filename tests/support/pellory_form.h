// The form edition's form as the program makes it (Application->CreateForm),
// shown offscreen, with every send counted and the real system calls back
// afterwards; Button1 pressed and Edit1 set as a user does.
#pragma once

#include "Unit1.h"
#include "files.h"
#include "send_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class PelloryFormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Destroys the form (closing its socket and connections) and makes a new one.
    void renewForm();
    static void press(TButton* button = nullptr); // Button1 unless another is named
    static void setEdit1(const std::string& text);
    static std::string statusText();
    // Button1 enabled, the server socket inactive and nothing listening on the port.
    static bool idle();

    std::filesystem::path fileWith(const std::vector<std::uint8_t>& content, const std::string& name = "payload");

    TempDir dir;
    std::unique_ptr<SendCounter> sends;
};

} // namespace testsupport
