// An in-process Neo4j server for tests and scripts: Bolt on a free localhost port, no auth,
// data in a fresh temporary folder that is deleted on exit. Not for production use.
package querywarden.neo4j;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.BasicFileAttributes;
import java.time.Duration;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import org.neo4j.configuration.GraphDatabaseInternalSettings;
import org.neo4j.configuration.GraphDatabaseSettings;
import org.neo4j.configuration.connectors.BoltConnector;
import org.neo4j.configuration.connectors.ConnectorPortRegister;
import org.neo4j.configuration.connectors.ConnectorType;
import org.neo4j.configuration.helpers.SocketAddress;
import org.neo4j.dbms.api.DatabaseManagementService;
import org.neo4j.dbms.api.DatabaseManagementServiceBuilder;
import org.neo4j.internal.helpers.HostnamePort;
import org.neo4j.kernel.internal.GraphDatabaseAPI;
import org.neo4j.logging.log4j.Log4jLogProvider;

/**
 * Starts the server, then prints exactly one line {@code READY bolt://127.0.0.1:PORT} on standard
 * output. Runs until standard input reaches end of file or the process gets SIGTERM / SIGINT, then
 * shuts the server down and deletes its folder. Logs go to standard error; exit code 1 when the
 * server cannot start.
 */
public final class TestServer {
  private static final long MIB = 1024L * 1024L;

  private TestServer() {}

  public static void main(String[] args) throws Exception {
    CountDownLatch stop = new CountDownLatch(1);
    CountDownLatch stopped = new CountDownLatch(1);
    // SIGTERM and SIGINT run shutdown hooks: let the main thread shut down, and wait for it.
    Runtime.getRuntime()
        .addShutdownHook(
            new Thread(
                () -> {
                  stop.countDown();
                  try {
                    stopped.await();
                  } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                  }
                }));
    Path home = Files.createTempDirectory("qw-neo4j-");
    int status = 0;
    try {
      DatabaseManagementService service = start(home);
      try {
        GraphDatabaseAPI db =
            (GraphDatabaseAPI) service.database(GraphDatabaseSettings.DEFAULT_DATABASE_NAME);
        HostnamePort bolt =
            db.getDependencyResolver()
                .resolveDependency(ConnectorPortRegister.class)
                .getLocalAddress(ConnectorType.BOLT);
        System.out.println("READY bolt://127.0.0.1:" + bolt.getPort());
        System.out.flush();
        Thread stdinWatch =
            new Thread(
                () -> {
                  drain(System.in);
                  stop.countDown();
                },
                "stdin-watch");
        stdinWatch.setDaemon(true);
        stdinWatch.start();
        stop.await();
      } finally {
        service.shutdown();
      }
    } catch (RuntimeException e) {
      e.printStackTrace();
      status = 1;
    } finally {
      deleteTree(home);
      stopped.countDown();
    }
    System.exit(status);
  }

  private static DatabaseManagementService start(Path home) {
    DatabaseManagementServiceBuilder builder = new DatabaseManagementServiceBuilder(home);
    // Plugins (APOC core) from the folder the property names, when it is given.
    String plugins = System.getProperty("querywarden.plugins");
    if (plugins != null) {
      builder
          .setConfig(GraphDatabaseSettings.plugin_dir, Path.of(plugins).toAbsolutePath())
          .setConfig(GraphDatabaseSettings.procedure_unrestricted, List.of("apoc.*"));
    }
    return builder
        .setConfig(BoltConnector.enabled, true)
        .setConfig(BoltConnector.listen_address, new SocketAddress("127.0.0.1", 0))
        .setConfig(GraphDatabaseSettings.auth_enabled, false)
        .setConfig(GraphDatabaseSettings.udc_enabled, false)
        .setConfig(GraphDatabaseSettings.pagecache_memory, 32 * MIB)
        .setConfig(GraphDatabaseSettings.preallocate_logical_logs, false)
        .setConfig(GraphDatabaseSettings.preallocate_store_files, false)
        // Bolt's network threads otherwise idle for seconds before they stop.
        .setConfig(GraphDatabaseInternalSettings.netty_server_shutdown_quiet_period, 0)
        .setConfig(
            GraphDatabaseInternalSettings.netty_server_shutdown_timeout, Duration.ofSeconds(2))
        .setUserLogProvider(new Log4jLogProvider(System.err))
        .build();
  }

  /** Reads until end of file or a read error. */
  private static void drain(InputStream in) {
    byte[] buffer = new byte[256];
    try {
      while (in.read(buffer) >= 0) {
        // Input is ignored; only its end matters.
      }
    } catch (IOException e) {
      // A broken stdin means the parent is gone: stop as at end of file.
    }
  }

  /** Deletes a folder and all it holds; problems are reported on standard error, not thrown. */
  private static void deleteTree(Path root) {
    try {
      Files.walkFileTree(
          root,
          new SimpleFileVisitor<>() {
            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attrs)
                throws IOException {
              Files.delete(file);
              return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult postVisitDirectory(Path dir, IOException e) throws IOException {
              Files.delete(dir);
              return FileVisitResult.CONTINUE;
            }
          });
    } catch (IOException e) {
      System.err.println("could not delete " + root + ": " + e);
    }
  }
}
