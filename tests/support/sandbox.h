// A scratch folder for one test, named with letters outside ASCII as players'
// installation paths are, and removed with all it holds when the object goes.
#pragma once

#include <filesystem>
#include <string>

class Sandbox {
public:
    // `purpose` begins the folder's name, which tells a kept or leaked folder's test.
    explicit Sandbox(const std::string& purpose = "test");
    // Gives the owner back the rights a test took away inside, so that nothing is left.
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return root_ / relative;
    }
    // Writes `content` to `relative` below the root, making directories; gives the path.
    std::filesystem::path write(const std::filesystem::path& relative,
                                const std::string& content) const;

private:
    std::filesystem::path root_;
};
