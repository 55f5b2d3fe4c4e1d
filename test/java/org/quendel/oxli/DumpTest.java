package org.quendel.oxli;

import static org.junit.jupiter.api.Assertions.*;

import java.nio.ByteBuffer;
import java.nio.file.*;
import java.util.*;
import java.util.concurrent.*;
import java.util.stream.*;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class DumpTest extends GatewayTest {
  private static final String ORIGINS = "-Doxli.dump.origins=true";

  @TempDir Path directory;

  /**
   * The program of the child virtual machines. Does not close the objects that its arguments name.
   */
  static final class Child {
    private Child() {}

    public static void main(String[] args) throws Exception {
      final List<String> left = List.of(args).subList(1, args.length);
      final Environment environment = Environment.open("log=file:" + args[0]);
      final Connection connection = environment.newConnection("gate=tcp://user:secret@host");
      connection.open("");
      connection.newListener("", onData(message -> {})).open("");
      final Publisher publisher = connection.newPublisher(SCHEME);
      publisher.open("");
      for (int i = 0; i < 3; ++i) publisher.newMessage("quote");
      if (left.contains("many")) for (int i = 0; i < 20; ++i) environment.newConnection("");
      if (left.contains("z-block")) environment.newZBlock();
      if (left.contains("dump")) System.out.print(environment.dump());
      if (left.contains("thread")) {
        connection.process(0);
        startAndAwait("conn_process", () -> connection.process(Integer.MAX_VALUE));
        System.exit(0);
      }
      if (!left.contains("connection")) connection.close();
      if (!left.contains("environment")) environment.close();
    }
  }

  @Test
  void dumpContainsEveryObjectAtAnyTime() throws Exception {
    final Publisher publisher = publish("stream=a;" + SCHEME);
    final List<String> dumps = new ArrayList<>();
    connection.newListener("", onData(message -> {}));
    final Listener listener = listen("stream=a", onData(message ->
        dumps.add(CompletableFuture.supplyAsync(environment::dump).join())));
    environment.newZBlock();
    environment.newZBlock(ByteBuffer.allocateDirect(1));
    publisher.newMessage("narrow");
    publisher.newMessage("narrow");
    publisher.newMessage("odd");
    assertTrue(dump().contains("  listener stream=a: OPENING, AGE, messages delivered: 0\n"));
    post(publisher, 1, 2);
    connection.process(0);
    final String inside = withoutAges(dumps.get(0));
    final String thread = "    thread \"" + Thread.currentThread().getName()
        + "\" is inside a call that may deliver\n      at ";
    assertTrue(inside.contains(thread), inside);
    assertTrue(inside.contains("OxliImpl.conn_process(Native Method)\n"), inside);
    assertEquals("environment: open, AGE\n"
        + "  connection: ACTIVE, AGE, messages delivered: 3\n"
        + "    listener: CLOSED, AGE, messages delivered: 0\n"
        + "    listener stream=a: ACTIVE, AGE, messages delivered: 3\n"
        + "    publisher stream=a;scheme=?{messages=odd,quote,narrow,wide,large;messa...: ACTIVE,"
        + " AGE, messages posted: 2\n"
        + "      2 x message narrow: the oldest is AGE\n"
        + "      message odd: AGE\n"
        + "  z-block without memory to send: AGE\n"
        + "  z-block to send: AGE\n", dump());
    connection.shut();
    assertFalse(dump().contains("ACTIVE"), this::dump);
    listener.close();
    publisher.close();
    connection.close();
    environment.close();
    assertEquals("environment: closed, AGE\n", dump());
  }

  @Test
  void dumpContainsThreadsInsideCallsAndWaitingThreads() throws Exception {
    final List<String> dumps = new ArrayList<>();
    final Listener listener = connection.newListener("", (conn, lsn, message) -> {
      startAndAwait("park", () -> conn.process(0));
      dumps.add(CompletableFuture.supplyAsync(environment::dump).join());
      return 0;
    });
    listener.open("");
    listener.close();
    final String expected = "is inside a call that opens, shuts, closes or makes a connection or"
        + " listener\n";
    assertTrue(dumps.get(0).contains(expected), dumps.get(0));
    assertTrue(dumps.get(0).contains("may deliver, threads that wait: 1\n"), dumps.get(0));
    assertTrue(dumps.get(0).contains("listener: closing, "), dumps.get(0));
  }

  @Test
  void dumpContainsOriginsIfThePropertyIsSet() throws Exception {
    final String output = run(ORIGINS, "dump");
    final String made = "made\n *at org.quendel.oxli.DumpTest.Child.main.DumpTest.java:[0-9]+.\n";
    assertEquals(5, output.split(made.replace(".C", "[$]C"), -1).length - 1, output);
    assertFalse(run("-Dno=", "dump").contains("made\n"));
  }

  @Test
  void unclosedObjectsAreLogged() throws Exception {
    final String closes = "info: Environment.close closes ";
    final String ends = "info: the virtual machine ends before the close of ";
    final String left = "connection gate=tcp://***@host: ACTIVE, AGE";
    final String messages = "3 x message quote: the oldest is AGE (publisher"
        + " scheme=?{messages=odd,quote,narrow,wide,large;message.odd=?{...)";
    assertEquals(List.of(), log("-Dno="));
    assertEquals(List.of(closes + "z-block without memory to send: AGE"), log("-Dno=", "z-block"));
    assertEquals(List.of(closes + left, closes + messages), log("-Dno=", "connection"));
    final String first = log(ORIGINS, "connection").get(0);
    assertTrue(first.matches(".*AGE, made at .*DumpTest.Child.main.DumpTest.java:\\d+."), first);
    final List<String> many = log("-Dno=", "connection", "many");
    assertEquals(21, many.size());
    assertEquals(closes + "2 more", many.get(20));
    for (String end : List.of("environment", "thread")) {
      final List<String> lines = log("-Dno=", "connection", end);
      assertTrue(lines.get(0).startsWith(ends + "environment log=file:"), lines::toString);
      assertEquals(List.of(ends + left, ends + messages), lines.subList(1, lines.size()));
    }
  }

  private String dump() {
    return withoutAges(environment.dump());
  }

  private static String withoutAges(String lines) {
    return lines.replaceAll("[0-9]+\\.[0-9] s old", "AGE");
  }

  /** Returns the lines of the gateway's log that mention a close. */
  private List<String> log(String option, String... left) throws Exception {
    assertEquals("", run(option, left));
    return Files.readAllLines(directory.resolve("log")).stream()
        .filter(line -> line.contains("close")).map(DumpTest::withoutAges)
        .collect(Collectors.toList());
  }

  private String run(String option, String... left) throws Exception {
    final Path log = directory.resolve("log");
    Files.deleteIfExists(log);
    final String[] arguments =
        Stream.concat(Stream.of(log.toString()), Stream.of(left)).toArray(String[]::new);
    return new ChildVm("-Doxli.library.path=" + ChildVm.JAR.getParent(), option)
        .run(ChildVm.JAR, Child.class, arguments);
  }
}
