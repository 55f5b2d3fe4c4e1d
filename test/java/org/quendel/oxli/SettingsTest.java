package org.quendel.oxli;

import static org.junit.jupiter.api.Assertions.*;

import java.util.*;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.quendel.oxli.ex.impl.OxliImplEx;
import org.quendel.oxli.impl.Results;

class SettingsTest extends GatewayTest {
  @ParameterizedTest
  @CsvSource(delimiter = '|', quoteCharacter = '\0', value = {
      "a=\"x;y\";B=?{c=1;d=2}|{B=?{c=1;d=2}, a=x;y}",
      "d=c:\\logs\\;ü=€|{d=c:\\logs\\, ü=€}"})
  void pairsAreOrderedByKey(String settings, String pairs) {
    assertEquals(pairs, Settings.parse(settings).toString());
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', quoteCharacter = '\0', value = {
      "a=1;b|pair \"b\" at character 4 has no \"=\"",
      "a=\\;bc;d=1|pair \"bc\" at character 4 has no \"=\"",
      "a=1;x://u:secret@host|pair \"x://***@host\" at character 4 has no \"=\"",
      "a=1;b=\"c;d|the pair at character 4 has unclosed quotes or an unclosed block",
      "a=\"x;y\";?{b;c=1|the pair at character 8 has unclosed quotes or an unclosed block"})
  void messageNamesTheFaultAndItsPair(String settings, String fault) {
    final Exception refused =
        assertThrows(IllegalArgumentException.class, () -> Settings.parse(settings));
    assertEquals("malformed settings: " + fault, refused.getMessage());
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', quoteCharacter = '\0', value = {
      "server=redis://user:secret@host;a=b|server=redis://***@host;a=b",
      "server=unix://:s%40e%3Bcret@/path;b=c@d|server=unix://***@/path;b=c@d",
      "server=\"x://u:s;e@cret@host\";a=//b|server=\"x://***@host\";a=//b",
      "server=\"x://u:\\\"s;ecret@host\"|server=\"x://***@host\"",
      "link=?{server=x://u:s?{e}@host}|link=?{server=x://***@host}",
      "link=?{a=\"//u:s}\\;ecret@host\"};link.Password=\"s;e\";b=@//|"
          + "link=?{a=\"//***@host\"};link.password=***;b=@//",
      "server=\"x://u:s;ecret@host|server=\"x://***@host",
      "server=redis://123456789:12345678901234567890123456789012345678901234567@host|"
          + "server=redis://***@host",
      "a=123456789012345678901234567890123456789012;b=redis://u:secret@host|"
          + "a=123456789012345678901234567890123456789012;b=redis://***@h..."})
  void namesOfObjectsContainNoPasswords(String settings, String shown) {
    assertEquals("environment " + shown, Results.nameOf("environment", settings));
  }

  @Test
  void parserNeedsAnOpenEnvironment() {
    assertEquals(Map.of(), Settings.parse(""));
    assertThrows(NullPointerException.class, () -> Settings.parse(null));
    assertNull(OxliImplEx.settings_parse(null));
    environment.close();
    assertThrows(IllegalStateException.class, () -> Settings.parse(""));
  }
}
