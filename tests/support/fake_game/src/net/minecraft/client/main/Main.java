package net.minecraft.client.main;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;

/**
 * A stand-in for the game client, launched by the launcher's real launch
 * pipeline in tests. It records how it was started, writes a game log and
 * then exits with a chosen code or waits to be killed.
 *
 * Controls (system property, else environment variable):
 *   fakegame.record / FAKEGAME_RECORD  file to write the JSON record to
 *   fakegame.exit   / FAKEGAME_EXIT    exit code (default 0)
 *   fakegame.mode   / FAKEGAME_MODE    "exit" (default) or "wait"
 *   fakegame.output / FAKEGAME_OUTPUT  a line to print on standard output
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        Path workingDir = Paths.get("").toAbsolutePath();
        Path gameDir = workingDir;
        for (int i = 0; i + 1 < args.length; i++) {
            if (args[i].equals("--gameDir")) {
                gameDir = Paths.get(args[i + 1]).toAbsolutePath();
            }
        }

        Path logs = gameDir.resolve("logs");
        Files.createDirectories(logs);
        StringBuilder log = new StringBuilder();
        log.append("[00:00:00] [main/INFO]: Fake game starting\n");
        log.append("[00:00:00] [main/INFO]: Arguments: ").append(args.length).append('\n');
        log.append("[00:00:00] [Render thread/INFO]: Setting user: ").append(argument(args, "--username")).append('\n');
        Files.write(logs.resolve("latest.log"), log.toString().getBytes(StandardCharsets.UTF_8));

        // Written last, so a test that sees the record also finds the log.
        String recordPath = setting("fakegame.record", "FAKEGAME_RECORD");
        if (recordPath != null && !recordPath.isEmpty()) {
            writeAtomically(Paths.get(recordPath), record(args, workingDir, gameDir));
        }

        String output = setting("fakegame.output", "FAKEGAME_OUTPUT");
        System.out.println("[fakegame] started");
        if (output != null) System.out.println(output);
        System.out.flush();
        System.err.println("[fakegame] stderr line");
        System.err.flush();

        String mode = setting("fakegame.mode", "FAKEGAME_MODE");
        if ("wait".equals(mode)) {
            Object forever = new Object();
            synchronized (forever) {
                while (true) forever.wait();
            }
        }
        String exit = setting("fakegame.exit", "FAKEGAME_EXIT");
        System.exit(exit == null ? 0 : Integer.parseInt(exit.trim()));
    }

    private static String setting(String property, String variable) {
        String value = System.getProperty(property);
        return value != null ? value : System.getenv(variable);
    }

    private static String argument(String[] args, String name) {
        for (int i = 0; i + 1 < args.length; i++) {
            if (args[i].equals(name)) return args[i + 1];
        }
        return "";
    }

    private static String record(String[] args, Path workingDir, Path gameDir) {
        List<String> jvmArgs = ManagementFactory.getRuntimeMXBean().getInputArguments();
        Properties props = System.getProperties();
        Map<String, String> properties = new TreeMap<>();
        for (String name : props.stringPropertyNames()) properties.put(name, props.getProperty(name));
        Map<String, String> environment = new TreeMap<>(System.getenv());

        StringBuilder out = new StringBuilder();
        out.append("{\n");
        out.append("  \"args\": ").append(array(args)).append(",\n");
        out.append("  \"jvmArgs\": ").append(array(jvmArgs.toArray(new String[0]))).append(",\n");
        out.append("  \"workingDir\": ").append(quote(workingDir.toString())).append(",\n");
        out.append("  \"gameDir\": ").append(quote(gameDir.toString())).append(",\n");
        out.append("  \"mainClass\": ").append(quote(Main.class.getName())).append(",\n");
        out.append("  \"properties\": ").append(object(properties)).append(",\n");
        out.append("  \"environment\": ").append(object(environment)).append("\n");
        out.append("}\n");
        return out.toString();
    }

    private static String array(String[] values) {
        StringBuilder out = new StringBuilder("[");
        for (int i = 0; i < values.length; i++) {
            if (i > 0) out.append(", ");
            out.append(quote(values[i]));
        }
        return out.append(']').toString();
    }

    private static String object(Map<String, String> values) {
        StringBuilder out = new StringBuilder("{");
        boolean first = true;
        for (Map.Entry<String, String> e : values.entrySet()) {
            if (!first) out.append(", ");
            first = false;
            out.append(quote(e.getKey())).append(": ").append(quote(e.getValue()));
        }
        return out.append('}').toString();
    }

    private static String quote(String text) {
        StringBuilder out = new StringBuilder("\"");
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                default:
                    if (c < 0x20) {
                        out.append(String.format("\\u%04x", (int) c));
                    } else {
                        out.append(c);
                    }
            }
        }
        return out.append('"').toString();
    }

    // Tests may poll for the record while the game still runs: never let
    // them see half a file.
    private static void writeAtomically(Path target, String content) throws IOException {
        Path absolute = target.toAbsolutePath();
        if (absolute.getParent() != null) Files.createDirectories(absolute.getParent());
        Path temporary = absolute.resolveSibling(absolute.getFileName() + ".tmp");
        Files.write(temporary, content.getBytes(StandardCharsets.UTF_8));
        Files.move(temporary, absolute, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
    }
}
