#include "commands/java/java_runtime.hpp"

namespace orvalis::commands::java {

const RuntimeInstall kJava27Install{
    kJava27,
    "27",
    "java_runtime_java27",
    "java_runtime_java27_sha256",
    "OpenJDK-jre_x64_",
    "_hotspot_27_9-ea.tar.gz",
    {
        "Downloading Java 27...",
        "Retrying Java 27 download...",
        "Extracting Java 27...",
        "Verifying Java installation...",
        "Java 27 ready!",
        "Failed to clean up Java staging directory: {}",
        "Failed to clean up Java backup directory: {}",
        "Failed to create Java staging directory: {}",
        "Failed to download Java after multiple retries: {} (downloaded {} bytes)",
        "Java download complete: {} bytes",
        "Java installation failed: executable not found at {}",
        "Failed to move current Java to backup: {}",
        "Failed to activate new Java installation: {}",
        "downloadJava",
        "verifyJavaInstallation",
    },
};

const RuntimeInstall kJava8Install{
    kJava8,
    "8",
    "java_runtime_java8",
    "java_runtime_java8_sha256",
    "OpenJDK8U-jre_x64_",
    "_hotspot_8u492b09.tar.gz",
    {
        "Downloading Java 8...",
        "Retrying Java 8 download...",
        "Extracting Java 8...",
        "Verifying Java 8 installation...",
        "Java 8 ready!",
        "Failed to clean up Java 8 staging directory: {}",
        "Failed to clean up Java 8 backup directory: {}",
        "Failed to create Java 8 staging directory: {}",
        "Failed to download Java 8 after multiple retries: {} (downloaded {} bytes)",
        "Java 8 download complete: {} bytes",
        "Java 8 installation failed: executable not found at {}",
        "Failed to move current Java 8 to backup: {}",
        "Failed to activate new Java 8 installation: {}",
        "downloadJava8",
        "verifyJava8Installation",
    },
};

const RuntimeInstall kNeoForgeJdk25Install{
    kNeoForgeJdk25,
    "neoforge_jdk",
    "java_runtime_neoforge_jdk",
    "java_runtime_neoforge_jdk_sha256",
    "OpenJDK25U-jdk_x64_",
    "_hotspot_25.0.3_9.tar.gz",
    {
        "Downloading JDK for NeoForge...",
        "Retrying JDK download...",
        "Extracting JDK for NeoForge...",
        "Verifying JDK installation...",
        "JDK ready for NeoForge!",
        "Failed to clean up JDK staging directory: {}",
        "Failed to clean up JDK backup directory: {}",
        "Failed to create JDK staging directory: {}",
        "Failed to download NeoForge JDK after multiple retries: {} (downloaded {} bytes)",
        "NeoForge JDK download complete: {} bytes",
        "JDK installation failed: executable not found at {}",
        "Failed to move current JDK to backup: {}",
        "Failed to activate new JDK installation: {}",
        "downloadNeoForgeJdk",
        "verifyNeoForgeJdkInstallation",
    },
};

const RuntimeInstall kNeoForgeJdk21Install{
    kNeoForgeJdk21,
    "neoforge_jdk21",
    "java_runtime_neoforge_jdk21",
    "java_runtime_neoforge_jdk21_sha256",
    "OpenJDK21U-jdk_x64_",
    "_hotspot_21.0.11_10.tar.gz",
    {
        "Downloading JDK 21 for NeoForge...",
        "Retrying JDK 21 download...",
        "Extracting JDK 21 for NeoForge...",
        "Verifying JDK 21 installation...",
        "JDK 21 ready for NeoForge!",
        "Failed to clean up JDK staging directory: {}",
        "Failed to clean up JDK backup directory: {}",
        "Failed to create JDK staging directory: {}",
        "Failed to download NeoForge JDK 21 after multiple retries: {} (downloaded {} bytes)",
        "NeoForge JDK 21 download complete: {} bytes",
        "JDK 21 installation failed: executable not found at {}",
        "Failed to move current JDK 21 to backup: {}",
        "Failed to activate new JDK 21 installation: {}",
        "downloadNeoForgeJdk21",
        "verifyNeoForgeJdk21Installation",
    },
};

std::string archive_file_name(const RuntimeInstall& install, const platform::PlatformRow& row) {
    const std::string_view os = row.os == platform::Os::MacOs ? "mac" : "linux";
    return std::string(install.archive_start) + std::string(os) + std::string(install.archive_end);
}

}  // namespace orvalis::commands::java
