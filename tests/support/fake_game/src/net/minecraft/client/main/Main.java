package net.minecraft.client.main;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.time.LocalDate;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;
import java.util.zip.GZIPOutputStream;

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
 *   fakegame.logDelayMs / FAKEGAME_LOG_DELAY_MS
 *       start the game's logging this many milliseconds in, the way the
 *       real game's logging library does (about 2 s in): an earlier game's
 *       "latest.log" is left alone until then, and then moved aside under a
 *       dated name, a new "latest.log" written, and the moved file
 *       compressed into ".log.gz" and removed. Unset: the log is written at
 *       once over the earlier one, where it is.
 *   fakegame.tickMs / FAKEGAME_TICK_MS
 *       in "wait" mode, add a line to the log this often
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
        Path latest = logs.resolve("latest.log");
        StringBuilder log = new StringBuilder();
        log.append("[00:00:00] [main/INFO]: Fake game starting\n");
        log.append("[00:00:00] [main/INFO]: Arguments: ").append(args.length).append('\n');
        log.append("[00:00:00] [Render thread/INFO]: Setting user: ").append(argument(args, "--username")).append('\n');
        log.append("[00:00:00] [main/INFO]: Process ").append(ProcessHandle.current().pid()).append('\n');
        String logDelay = setting("fakegame.logDelayMs", "FAKEGAME_LOG_DELAY_MS");
        Path setAside = null;
        if (logDelay != null && !logDelay.isEmpty()) {
            Thread.sleep(Long.parseLong(logDelay.trim()));
            setAside = moveAside(logs, latest);
        }
        Files.write(latest, log.toString().getBytes(StandardCharsets.UTF_8));
        if (setAside != null) compress(setAside);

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
        String tick = setting("fakegame.tickMs", "FAKEGAME_TICK_MS");
        if ("wait".equals(mode) && tick != null && !tick.isEmpty()) {
            long every = Long.parseLong(tick.trim());
            for (int n = 1; ; n++) {
                Thread.sleep(every);
                String line = "[00:00:01] [Render thread/INFO]: Tick " + n + "\n";
                Files.write(latest, line.getBytes(StandardCharsets.UTF_8), StandardOpenOption.APPEND);
            }
        }
        if ("wait".equals(mode)) {
            Object forever = new Object();
            synchronized (forever) {
                while (true) forever.wait();
            }
        }
        String exit = setting("fakegame.exit", "FAKEGAME_EXIT");
        System.exit(exit == null ? 0 : Integer.parseInt(exit.trim()));
    }

    // An earlier game's non-empty log goes to the first free dated name,
    // as "2024-05-01-1.log"; answers where, or null when there was none.
    private static Path moveAside(Path logs, Path latest) throws IOException {
        if (!Files.exists(latest) || Files.size(latest) == 0) return null;
        String day = LocalDate.now().toString();
        for (int i = 1; ; i++) {
            Path target = logs.resolve(day + "-" + i + ".log");
            if (Files.exists(target) || Files.exists(logs.resolve(day + "-" + i + ".log.gz"))) continue;
            Files.move(latest, target);
            return target;
        }
    }

    private static void compress(Path file) throws IOException {
        Path packed = file.resolveSibling(file.getFileName() + ".gz");
        try (InputStream in = Files.newInputStream(file);
             OutputStream out = new GZIPOutputStream(Files.newOutputStream(packed))) {
            in.transferTo(out);
        }
        Files.delete(file);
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
