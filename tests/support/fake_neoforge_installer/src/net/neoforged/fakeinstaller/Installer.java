package net.neoforged.fakeinstaller;

import java.io.InputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;

// Imitates NeoForge's client installer as the launcher runs it:
//   java -jar installer.jar --install-client DIR
// It wants DIR/launcher_profiles.json, then writes the version description to
// DIR/versions/neoforge-B/neoforge-B.json and its libraries below
// DIR/libraries. What it does comes from "fake-installer.properties" inside
// its own JAR:
//   build         the NeoForge build B (required)
//   inheritsFrom  the game version the description inherits from
//   mcVersion     the value it writes after "--fml.mcVersion" (a wrong one by default)
//   exitCode      exit with this code after writing "stderr" to standard error, writing nothing
//   stderr        the text for that
//   writeJson     "false": write libraries but no description
//   record        a file to write its arguments, working directory and environment to
//   quietMillis   before writing anything, wait this long without a word (a stuck installer)
//   growSteps     before writing anything, append a chunk to DIR/libraries/download.part this
//   growMillis    many times, one every growMillis, without a word (a slow download)
public final class Installer {
    public static void main(String[] args) throws Exception {
        Properties props = new Properties();
        try (InputStream in = Installer.class.getResourceAsStream("/fake-installer.properties")) {
            if (in == null) fail(3, "fake-installer.properties is missing from the installer");
            props.load(new java.io.InputStreamReader(in, StandardCharsets.UTF_8));
        }
        String record = props.getProperty("record");
        if (record != null) record(Paths.get(record), args);
        System.out.println("Fake NeoForge installer starting");

        int exitCode = Integer.parseInt(props.getProperty("exitCode", "0"));
        if (exitCode != 0) fail(exitCode, props.getProperty("stderr", "installer failed"));
        if (args.length != 2 || !args[0].equals("--install-client")) fail(2, "usage: --install-client DIR");
        Path dir = Paths.get(args[1]);
        if (!Files.isRegularFile(dir.resolve("launcher_profiles.json"))) {
            fail(2, "There is no minecraft launcher profile in " + dir);
        }

        String build = props.getProperty("build");
        if (build == null) fail(3, "no build in fake-installer.properties");
        Path libraries = dir.resolve("libraries");
        Thread.sleep(Long.parseLong(props.getProperty("quietMillis", "0")));
        int growSteps = Integer.parseInt(props.getProperty("growSteps", "0"));
        if (growSteps > 0) {
            Path part = libraries.resolve("download.part");
            Files.createDirectories(libraries);
            long growMillis = Long.parseLong(props.getProperty("growMillis", "100"));
            for (int i = 0; i < growSteps; i++) {
                Files.write(part, new byte[1024], java.nio.file.StandardOpenOption.CREATE,
                            java.nio.file.StandardOpenOption.APPEND);
                Thread.sleep(growMillis);
            }
            Files.delete(part);
        }
        Path universal = libraries.resolve("net/neoforged/neoforge/" + build + "/neoforge-" + build + "-universal.jar");
        Files.createDirectories(universal.getParent());
        Path self = Paths.get(Installer.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        Files.copy(self, universal, StandardCopyOption.REPLACE_EXISTING);
        Path loader = libraries.resolve("net/neoforged/fancymodloader/loader/4.0.0/loader-4.0.0.jar");
        Files.createDirectories(loader.getParent());
        Files.write(loader, ("fancy mod loader for " + build + "\n").getBytes(StandardCharsets.UTF_8));

        if (!"false".equals(props.getProperty("writeJson"))) {
            Path json = dir.resolve("versions/neoforge-" + build + "/neoforge-" + build + ".json");
            Files.createDirectories(json.getParent());
            Files.write(json, description(build, props).getBytes(StandardCharsets.UTF_8));
        }
        System.out.println("Fake NeoForge installer done");
    }

    private static String description(String build, Properties props) {
        StringBuilder b = new StringBuilder();
        b.append("{\n  \"id\": \"neoforge-").append(build).append("\",\n");
        String parent = props.getProperty("inheritsFrom");
        if (parent != null) b.append("  \"inheritsFrom\": ").append(quote(parent)).append(",\n");
        b.append("  \"type\": \"release\",\n");
        b.append("  \"mainClass\": \"net.minecraft.client.main.Main\",\n");
        b.append("  \"arguments\": {\n    \"game\": [\"--fml.neoForgeVersion\", ").append(quote(build))
            .append(", \"--fml.mcVersion\", ").append(quote(props.getProperty("mcVersion", "0.0-from-installer")))
            .append(", \"--launchTarget\", \"forgeclient\"],\n");
        b.append("    \"jvm\": [\"-Dfakeinstaller.build=").append(build).append("\"]\n  },\n");
        b.append("  \"libraries\": [\n");
        b.append("    {\"name\": \"net.neoforged.fancymodloader:loader:4.0.0\"},\n");
        b.append("    {\"name\": \"net.neoforged:neoforge:").append(build).append(":universal\"}\n  ]\n}\n");
        return b.toString();
    }

    private static void record(Path file, String[] args) throws IOException {
        StringBuilder b = new StringBuilder("{\"args\": [");
        for (int i = 0; i < args.length; i++) b.append(i == 0 ? "" : ", ").append(quote(args[i]));
        b.append("], \"workingDir\": ").append(quote(Paths.get("").toAbsolutePath().toString()));
        if (args.length > 0 && Files.isDirectory(Paths.get(args[args.length - 1]))) {
            b.append(", \"dirMode\": ").append(quote(java.nio.file.attribute.PosixFilePermissions.toString(
                Files.getPosixFilePermissions(Paths.get(args[args.length - 1])))));
        }
        b.append(", \"environment\": {");
        boolean first = true;
        for (Map.Entry<String, String> e : new TreeMap<>(System.getenv()).entrySet()) {
            b.append(first ? "" : ", ").append(quote(e.getKey())).append(": ").append(quote(e.getValue()));
            first = false;
        }
        b.append("}}\n");
        Files.write(file, b.toString().getBytes(StandardCharsets.UTF_8));
    }

    private static String quote(String s) {
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }

    private static void fail(int code, String message) {
        System.err.print(message);
        System.exit(code);
    }
}
