<?xml version="1.0" encoding="UTF-8"?>
<!--
  The replay report as a page: game settings, the players in their colours,
  DotA statistics and bans where the game has them, the APM of every player
  minute by minute drawn as an SVG chart, and events and chat on one time
  line. XSLT 1.0, so that browsers run it on the report itself and tessacmd
  runs it with libxslt. The page needs nothing from outside: no script, no
  fonts, no style sheet; icons come from the "img" folder beside the
  programs when it holds them, and their names stand in for them otherwise.
-->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:svg="http://www.w3.org/2000/svg"
    exclude-result-prefixes="svg">

  <xsl:output method="html" encoding="UTF-8" doctype-system="about:legacy-compat" indent="no"/>

  <!-- The report folder and the icon folder stand side by side. -->
  <xsl:variable name="imgFolder" select="'../img/'"/>

  <!-- Positions without a slot are no players (the list has one entry per
       player number, used or not), nor are open slots. -->
  <xsl:variable name="slotted" select="/Game/PlayerList/Player[Slot != '0' and PlayerName != '*Open Slot*']"/>
  <!-- Games from 1.29 on have 24 slots and put observers into team 24,
       older ones into team 12. -->
  <xsl:variable name="observerTeam">
    <xsl:choose>
      <xsl:when test="/Game/PlayerList/Player[Team &gt; 12]">24</xsl:when>
      <xsl:otherwise>12</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:variable name="players" select="$slotted[Team != $observerTeam]"/>
  <xsl:variable name="observers" select="$slotted[Team = $observerTeam]"/>
  <xsl:variable name="isDota" select="/Game/Dota/IsDota = '-1'"/>

  <!-- ==== the page ==== -->

  <xsl:template match="/">
    <html lang="en">
      <head>
        <title>
          <xsl:value-of select="/Game/GameName"/>
          <xsl:text> - replay report</xsl:text>
        </title>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <style>
          body { margin: 0; background: #16181d; color: #e2e4e9;
                 font: 15px/1.45 "DejaVu Sans", "Segoe UI", Arial, "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif; }
          main { max-width: 1200px; margin: 0 auto; padding: 24px 28px 40px; }
          h1 { font-size: 28px; margin: 0 0 4px; color: #fff; overflow-wrap: anywhere; }
          h2 { font-size: 19px; margin: 34px 0 12px; padding-bottom: 6px; color: #f0c75e;
               border-bottom: 1px solid #3a3e48; }
          h3 { font-size: 15px; margin: 16px 0 8px; color: #c9ccd4; }
          .sub { color: #9aa0ac; margin: 0; }
          .sub span + span::before { content: " \00B7  "; color: #5c626e; }
          .anomaly { margin: 14px 0 0; padding: 8px 12px; background: #3d2a14; color: #f3c98b;
                     border-left: 4px solid #e38b1e; }
          table { border-collapse: collapse; width: 100%; }
          th { text-align: left; font-weight: 600; color: #aeb3bd; font-size: 13px;
               text-transform: uppercase; letter-spacing: .04em; padding: 7px 10px;
               border-bottom: 2px solid #3a3e48; }
          td { padding: 7px 10px; border-bottom: 1px solid #2a2d35; vertical-align: middle; }
          td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
          .settings { display: grid; grid-template-columns: repeat(auto-fill, minmax(270px, 1fr));
                      gap: 2px 24px; margin: 0; }
          .settings div { display: flex; justify-content: space-between; gap: 12px;
                          padding: 6px 0; border-bottom: 1px solid #2a2d35; }
          .settings dt { color: #9aa0ac; }
          .settings dd { margin: 0; text-align: right; overflow-wrap: anywhere; }
          .team td { background: #20232a; color: #f0c75e; font-weight: 600; padding: 5px 10px; }
          .swatch { display: inline-block; width: 12px; height: 12px; border-radius: 2px;
                    margin-right: 8px; vertical-align: -1px; border: 1px solid rgba(255,255,255,.35); }
          .name { font-weight: 600; white-space: nowrap; }
          .muted { color: #7d8390; }
          object.icon { height: 32px; vertical-align: middle; margin-right: 4px; }
          .items { display: flex; flex-wrap: wrap; gap: 4px; }
          .item { font-size: 12px; padding: 2px 6px; background: #2a2d35; border-radius: 3px; }
          .bans { display: flex; gap: 40px; flex-wrap: wrap; }
          .chart { background: #1c1f25; border: 1px solid #2f333c; border-radius: 4px; }
          .legend { display: flex; flex-wrap: wrap; gap: 6px 20px; margin: 10px 0 0; padding: 0;
                    list-style: none; }
          .timeline td.time { color: #9aa0ac; width: 60px; font-variant-numeric: tabular-nums; }
          .timeline td.kind { width: 150px; font-size: 12px; }
          .tag { display: inline-block; padding: 1px 7px; border-radius: 9px; background: #2f333c; color: #c9ccd4; }
          .tag.chat { background: #23344d; color: #a9c8f2; }
          .tag.Leaver, .tag.Disconnect { background: #4a2626; color: #f2b1b1; }
          .tag.Kills { background: #47321c; color: #f2cc99; }
          .tag.Afk { background: #403b1d; color: #e8dc8e; }
          .timeline tr.chat td.text { color: #f4f5f7; }
          .timeline td.who { width: 230px; }
          .note { color: #7d8390; font-size: 12px; margin: 6px 0 0; }
          .empty { color: #7d8390; font-style: italic; }
          footer { margin-top: 36px; color: #5c626e; font-size: 12px; }
        </style>
      </head>
      <body>
        <main>
          <xsl:apply-templates select="/Game" mode="heading"/>
          <xsl:apply-templates select="/Game" mode="settings"/>
          <xsl:call-template name="players"/>
          <xsl:if test="$isDota">
            <xsl:call-template name="dota"/>
          </xsl:if>
          <xsl:call-template name="apm-chart"/>
          <xsl:call-template name="timeline"/>
          <footer>
            <xsl:value-of select="/Game/ParserClient"/>
          </footer>
        </main>
      </body>
    </html>
  </xsl:template>

  <!-- ==== heading and settings ==== -->

  <xsl:template match="Game" mode="heading">
    <h1><xsl:value-of select="GameName"/></h1>
    <p class="sub">
      <span><xsl:call-template name="map-title"/></span>
      <span><xsl:value-of select="GameLength"/></span>
      <span>Version <xsl:value-of select="GameVersion"/></span>
      <span><xsl:value-of select="count($players)"/> players</span>
      <xsl:if test="count($observers) &gt; 0">
        <span>
          <xsl:value-of select="count($observers)"/>
          <xsl:choose><xsl:when test="count($observers) = 1"> observer</xsl:when><xsl:otherwise> observers</xsl:otherwise></xsl:choose>
        </span>
      </xsl:if>
    </p>
    <xsl:if test="isAnomaly = '-1'">
      <p class="anomaly">
        <!-- The anomaly text lists every player id; the page says what it means. -->
        <xsl:text>Player ids in this replay run past its slot count (as with host bots and many-slot lobbies); the player list was tidied, some figures may be off.</xsl:text>
      </p>
    </xsl:if>
  </xsl:template>

  <!-- The map's file name without folders and extension. -->
  <xsl:template name="map-title">
    <xsl:param name="path" select="translate(/Game/MapName, '\', '/')"/>
    <xsl:choose>
      <xsl:when test="contains($path, '/')">
        <xsl:call-template name="map-title">
          <xsl:with-param name="path" select="substring-after($path, '/')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="contains($path, '.w3')">
        <xsl:value-of select="substring-before($path, '.w3')"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$path"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="Game" mode="settings">
    <h2>Game settings</h2>
    <dl class="settings">
      <xsl:call-template name="setting"><xsl:with-param name="label">Map</xsl:with-param><xsl:with-param name="value" select="MapName"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Game length</xsl:with-param><xsl:with-param name="value" select="GameLength"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Game type</xsl:with-param><xsl:with-param name="value" select="GameType"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Version</xsl:with-param><xsl:with-param name="value" select="GameVersion"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Speed</xsl:with-param><xsl:with-param name="value" select="GameSpeed"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Host</xsl:with-param><xsl:with-param name="value" select="CreatorName"/></xsl:call-template>
      <xsl:call-template name="setting">
        <xsl:with-param name="label">Saved by</xsl:with-param>
        <xsl:with-param name="value"><xsl:call-template name="plain"><xsl:with-param name="text" select="SaverName"/></xsl:call-template></xsl:with-param>
      </xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Replay date</xsl:with-param><xsl:with-param name="value" select="ReplayDate"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Replay file</xsl:with-param><xsl:with-param name="value" select="ReplayName"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Players / observers</xsl:with-param><xsl:with-param name="value" select="concat(PlayersCount, ' / ', Observers)"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Observers</xsl:with-param><xsl:with-param name="value" select="ObserverSettings"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Visibility</xsl:with-param><xsl:with-param name="value" select="VisibilitySettings"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Lock teams</xsl:with-param><xsl:with-param name="value"><xsl:call-template name="yes-no"><xsl:with-param name="flag" select="LockTeam"/></xsl:call-template></xsl:with-param></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Teams together</xsl:with-param><xsl:with-param name="value"><xsl:call-template name="yes-no"><xsl:with-param name="flag" select="TeamsTogether"/></xsl:call-template></xsl:with-param></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Shared unit control</xsl:with-param><xsl:with-param name="value"><xsl:call-template name="yes-no"><xsl:with-param name="flag" select="FullSharedUnitControl"/></xsl:call-template></xsl:with-param></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Random races</xsl:with-param><xsl:with-param name="value"><xsl:call-template name="yes-no"><xsl:with-param name="flag" select="RandomRaces"/></xsl:call-template></xsl:with-param></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Random hero</xsl:with-param><xsl:with-param name="value"><xsl:call-template name="yes-no"><xsl:with-param name="flag" select="RandomHero"/></xsl:call-template></xsl:with-param></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Latency</xsl:with-param><xsl:with-param name="value" select="concat(LatencySetting, ' ms')"/></xsl:call-template>
      <xsl:call-template name="setting"><xsl:with-param name="label">Random seed</xsl:with-param><xsl:with-param name="value" select="RandomSeed"/></xsl:call-template>
    </dl>
  </xsl:template>

  <xsl:template name="setting">
    <xsl:param name="label"/>
    <xsl:param name="value"/>
    <div>
      <dt><xsl:value-of select="$label"/></dt>
      <dd>
        <xsl:choose>
          <xsl:when test="string($value) != ''"><xsl:value-of select="$value"/></xsl:when>
          <xsl:otherwise><span class="muted">-</span></xsl:otherwise>
        </xsl:choose>
      </dd>
    </div>
  </xsl:template>

  <xsl:template name="yes-no">
    <xsl:param name="flag"/>
    <xsl:choose>
      <xsl:when test="$flag = '-1'">yes</xsl:when>
      <xsl:otherwise>no</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- ==== players ==== -->

  <xsl:template name="players">
    <h2>Players</h2>
    <table class="players">
      <thead>
        <tr>
          <th>Player</th>
          <th>Race</th>
          <th class="num">APM</th>
          <th class="num">Corrected APM</th>
          <th>Heroes</th>
          <th>Left at</th>
          <th>Reason</th>
        </tr>
      </thead>
      <xsl:for-each select="$players">
        <xsl:sort select="Team" data-type="number"/>
        <xsl:sort select="Slot" data-type="number"/>
        <xsl:variable name="team" select="Team"/>
        <xsl:if test="not(preceding-sibling::Player[Slot != '0' and PlayerName != '*Open Slot*' and Team = $team])">
          <tbody>
            <tr class="team">
              <td colspan="7">
                <xsl:call-template name="team-name"><xsl:with-param name="team" select="$team"/></xsl:call-template>
              </td>
            </tr>
            <xsl:for-each select="$players[Team = $team]">
              <xsl:sort select="Slot" data-type="number"/>
              <xsl:apply-templates select="." mode="row"/>
            </xsl:for-each>
          </tbody>
        </xsl:if>
      </xsl:for-each>
    </table>
    <xsl:if test="$observers">
      <h3>Observers</h3>
      <p>
        <xsl:for-each select="$observers">
          <xsl:if test="position() &gt; 1">, </xsl:if>
          <xsl:call-template name="player-name"/>
        </xsl:for-each>
      </p>
    </xsl:if>
  </xsl:template>

  <xsl:template name="team-name">
    <xsl:param name="team"/>
    <xsl:choose>
      <xsl:when test="$isDota and $team = 0">Sentinel</xsl:when>
      <xsl:when test="$isDota and $team = 1">Scourge</xsl:when>
      <xsl:otherwise>Team <xsl:value-of select="$team + 1"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="Player" mode="row">
    <tr style="background-color: {BgColor}">
      <td><xsl:call-template name="player-name"/></td>
      <td><xsl:value-of select="Race"/></td>
      <td class="num"><xsl:value-of select="APM"/></td>
      <td class="num"><xsl:value-of select="CorrectedAPM"/></td>
      <td>
        <xsl:choose>
          <xsl:when test="Hero != ''">
            <xsl:call-template name="icon">
              <xsl:with-param name="id" select="IconID"/>
              <xsl:with-param name="name" select="Hero"/>
            </xsl:call-template>
            <xsl:if test="OtherHeroes != ''">
              <span class="muted"> + <xsl:value-of select="OtherHeroes"/></span>
            </xsl:if>
          </xsl:when>
          <xsl:otherwise><span class="muted">-</span></xsl:otherwise>
        </xsl:choose>
      </td>
      <td><xsl:value-of select="LeavingTime"/></td>
      <td>
        <xsl:if test="LeavingColor = 'red'">
          <xsl:attribute name="style">color: #ff7b7b</xsl:attribute>
        </xsl:if>
        <xsl:value-of select="LeavingReason"/>
      </td>
    </tr>
  </xsl:template>

  <!-- A player's name in the player's colour, behind a swatch of it; the
       context is any element with PlayerName or Player and Color. -->
  <xsl:template name="player-name">
    <xsl:param name="name" select="PlayerName"/>
    <xsl:param name="colour" select="Color"/>
    <span class="name">
      <xsl:attribute name="style">color: <xsl:call-template name="text-colour"><xsl:with-param name="name" select="$colour"/></xsl:call-template></xsl:attribute>
      <span class="swatch">
        <xsl:attribute name="style">background: <xsl:call-template name="swatch-colour"><xsl:with-param name="name" select="$colour"/></xsl:call-template></xsl:attribute>
      </span>
      <xsl:call-template name="plain"><xsl:with-param name="text" select="$name"/></xsl:call-template>
    </span>
  </xsl:template>

  <!-- The player colours of the game, as the colour names of the report. -->
  <xsl:template name="swatch-colour">
    <xsl:param name="name"/>
    <xsl:choose>
      <xsl:when test="$name = 'red'">#FF0303</xsl:when>
      <xsl:when test="$name = 'blue'">#0042FF</xsl:when>
      <xsl:when test="$name = 'teal'">#1CE6B9</xsl:when>
      <xsl:when test="$name = 'purple'">#8A00C6</xsl:when>
      <xsl:when test="$name = 'yellow'">#FFFC00</xsl:when>
      <xsl:when test="$name = 'orange'">#FF8A0E</xsl:when>
      <xsl:when test="$name = 'green'">#20C000</xsl:when>
      <xsl:when test="$name = 'pink'">#E55BB0</xsl:when>
      <xsl:when test="$name = 'gray'">#959697</xsl:when>
      <xsl:when test="$name = 'lightblue'">#7EBFF1</xsl:when>
      <xsl:when test="$name = 'darkgreen'">#106246</xsl:when>
      <xsl:when test="$name = 'brown'">#7A4A1A</xsl:when>
      <xsl:otherwise>#2B2B2B</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The same colours lightened where the dark page would swallow them. -->
  <xsl:template name="text-colour">
    <xsl:param name="name"/>
    <xsl:choose>
      <xsl:when test="$name = 'red'">#FF5A5A</xsl:when>
      <xsl:when test="$name = 'blue'">#6D94FF</xsl:when>
      <xsl:when test="$name = 'teal'">#1CE6B9</xsl:when>
      <xsl:when test="$name = 'purple'">#C07CFF</xsl:when>
      <xsl:when test="$name = 'yellow'">#FFFC3D</xsl:when>
      <xsl:when test="$name = 'orange'">#FFA040</xsl:when>
      <xsl:when test="$name = 'green'">#4BDA3A</xsl:when>
      <xsl:when test="$name = 'pink'">#F287C8</xsl:when>
      <xsl:when test="$name = 'gray'">#C3C4C5</xsl:when>
      <xsl:when test="$name = 'lightblue'">#9ACFF5</xsl:when>
      <xsl:when test="$name = 'darkgreen'">#3FB27F</xsl:when>
      <xsl:when test="$name = 'brown'">#D09A62</xsl:when>
      <xsl:otherwise>#D6D8DD</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- An icon of the img folder, named by its tooltip. Where the picture
       is missing the browser shows the object's content instead, the name:
       no broken image, and no script to hide one. -->
  <xsl:template name="icon">
    <xsl:param name="id"/>
    <xsl:param name="name"/>
    <xsl:choose>
      <xsl:when test="$id != ''">
        <object class="icon" type="image/png" data="{concat($imgFolder, $id)}" title="{$name}">
          <span class="item"><xsl:value-of select="$name"/></span>
        </object>
      </xsl:when>
      <xsl:otherwise><span class="item"><xsl:value-of select="$name"/></span></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Player names come with the character references of the engine's own
       XML writer still in them: the text the player typed. -->
  <xsl:template name="plain">
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="contains($text, '&amp;')">
        <xsl:value-of select="substring-before($text, '&amp;')"/>
        <xsl:variable name="rest" select="substring-after($text, '&amp;')"/>
        <xsl:choose>
          <xsl:when test="starts-with($rest, 'amp;')"><xsl:text>&amp;</xsl:text><xsl:call-template name="plain"><xsl:with-param name="text" select="substring($rest, 5)"/></xsl:call-template></xsl:when>
          <xsl:when test="starts-with($rest, 'lt;')"><xsl:text>&lt;</xsl:text><xsl:call-template name="plain"><xsl:with-param name="text" select="substring($rest, 4)"/></xsl:call-template></xsl:when>
          <xsl:when test="starts-with($rest, 'gt;')"><xsl:text>&gt;</xsl:text><xsl:call-template name="plain"><xsl:with-param name="text" select="substring($rest, 4)"/></xsl:call-template></xsl:when>
          <xsl:when test="starts-with($rest, '#034;')"><xsl:text>"</xsl:text><xsl:call-template name="plain"><xsl:with-param name="text" select="substring($rest, 6)"/></xsl:call-template></xsl:when>
          <xsl:when test="starts-with($rest, '#039;')"><xsl:text>'</xsl:text><xsl:call-template name="plain"><xsl:with-param name="text" select="substring($rest, 6)"/></xsl:call-template></xsl:when>
          <xsl:otherwise><xsl:text>&amp;</xsl:text><xsl:call-template name="plain"><xsl:with-param name="text" select="$rest"/></xsl:call-template></xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- ==== DotA ==== -->

  <xsl:template name="dota">
    <xsl:variable name="dota" select="/Game/Dota"/>
    <h2>DotA statistics</h2>
    <p class="sub">
      <span>Mode <xsl:choose><xsl:when test="$dota/Mode != ''"><xsl:value-of select="$dota/Mode"/></xsl:when><xsl:otherwise>unknown</xsl:otherwise></xsl:choose></span>
      <span>
        <xsl:choose>
          <xsl:when test="$dota/WinnerSide = 1">Sentinel won</xsl:when>
          <xsl:when test="$dota/WinnerSide = 2">Scourge won</xsl:when>
          <xsl:otherwise>No winner recorded</xsl:otherwise>
        </xsl:choose>
      </span>
    </p>
    <table class="dota">
      <thead>
        <tr>
          <th>Player</th>
          <th>Hero</th>
          <th class="num">Level</th>
          <th class="num">Kills</th>
          <th class="num">Deaths</th>
          <th class="num">Assists</th>
          <th class="num">Creeps</th>
          <th class="num">Denies</th>
          <th class="num">Neutrals</th>
          <th class="num">Gold</th>
          <th>Final items</th>
        </tr>
      </thead>
      <tbody>
        <xsl:for-each select="$players">
          <xsl:sort select="Team" data-type="number"/>
          <xsl:sort select="Slot" data-type="number"/>
          <tr style="background-color: {BgColor}">
            <td><xsl:call-template name="player-name"/></td>
            <td>
              <xsl:choose>
                <xsl:when test="Hero != ''">
                  <xsl:call-template name="icon">
                    <xsl:with-param name="id" select="IconID"/>
                    <xsl:with-param name="name" select="Hero"/>
                  </xsl:call-template>
                </xsl:when>
                <xsl:otherwise><span class="muted">-</span></xsl:otherwise>
              </xsl:choose>
            </td>
            <td class="num"><xsl:value-of select="HeroLevel"/></td>
            <td class="num"><xsl:value-of select="DotaStats/HeroKills"/></td>
            <td class="num"><xsl:value-of select="DotaStats/HeroDeaths"/></td>
            <td class="num"><xsl:value-of select="DotaStats/Assists"/></td>
            <td class="num"><xsl:value-of select="DotaStats/CreepKills"/></td>
            <td class="num"><xsl:value-of select="DotaStats/CreepDenies"/></td>
            <td class="num"><xsl:value-of select="DotaStats/Neutrals"/></td>
            <td class="num"><xsl:value-of select="DotaStats/Gold"/></td>
            <td>
              <div class="items">
                <xsl:for-each select="DotaStats/FinalItem/Item[Name != '']">
                  <xsl:call-template name="icon">
                    <xsl:with-param name="id" select="IconID"/>
                    <xsl:with-param name="name" select="Name"/>
                  </xsl:call-template>
                </xsl:for-each>
              </div>
            </td>
          </tr>
        </xsl:for-each>
      </tbody>
    </table>
    <xsl:if test="$dota/Bans/*/Hero">
      <h3>Bans</h3>
      <div class="bans">
        <xsl:for-each select="$dota/Bans/Sentinel | $dota/Bans/Scourge">
          <div>
            <strong><xsl:value-of select="local-name()"/></strong>
            <div class="items">
              <xsl:for-each select="Hero">
                <xsl:call-template name="icon">
                  <xsl:with-param name="id" select="IconID"/>
                  <xsl:with-param name="name" select="Hero"/>
                </xsl:call-template>
              </xsl:for-each>
              <xsl:if test="not(Hero)"><span class="muted">none</span></xsl:if>
            </div>
          </div>
        </xsl:for-each>
      </div>
    </xsl:if>
  </xsl:template>

  <!-- ==== APM over time ==== -->

  <xsl:variable name="chartWidth" select="1140"/>
  <xsl:variable name="chartHeight" select="300"/>
  <xsl:variable name="plotLeft" select="48"/>
  <xsl:variable name="plotTop" select="14"/>
  <xsl:variable name="plotWidth" select="$chartWidth - $plotLeft - 16"/>
  <xsl:variable name="plotHeight" select="$chartHeight - $plotTop - 34"/>

  <xsl:template name="apm-chart">
    <xsl:variable name="series" select="/Game/APMTimeline/Player[Minute]"/>
    <h2>APM over time</h2>
    <xsl:choose>
      <xsl:when test="not($series)">
        <p class="empty">No actions were recorded.</p>
      </xsl:when>
      <xsl:otherwise>
        <xsl:variable name="minutes">
          <xsl:for-each select="$series">
            <xsl:sort select="count(Minute)" data-type="number" order="descending"/>
            <xsl:if test="position() = 1"><xsl:value-of select="count(Minute)"/></xsl:if>
          </xsl:for-each>
        </xsl:variable>
        <xsl:variable name="peak">
          <xsl:for-each select="$series/Minute">
            <xsl:sort select="." data-type="number" order="descending"/>
            <xsl:if test="position() = 1"><xsl:value-of select="."/></xsl:if>
          </xsl:for-each>
        </xsl:variable>
        <!-- The scale's top: the peak rounded up so that its quarters, the
             value lines, are round numbers. -->
        <xsl:variable name="quarter">
          <xsl:choose>
            <xsl:when test="$peak &lt;= 40">5</xsl:when>
            <xsl:when test="$peak &lt;= 400">25</xsl:when>
            <xsl:when test="$peak &lt;= 800">50</xsl:when>
            <xsl:otherwise>100</xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <xsl:variable name="top">
          <xsl:choose>
            <xsl:when test="$peak &lt; 1"><xsl:value-of select="4 * $quarter"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="ceiling($peak div (4 * $quarter)) * 4 * $quarter"/></xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <!-- Many lines cross: thinner ones keep each visible. -->
        <xsl:variable name="strokeWidth">
          <xsl:choose>
            <xsl:when test="count($series) &gt; 4">1.6</xsl:when>
            <xsl:otherwise>2.2</xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <xsl:variable name="dx" select="$plotWidth div $minutes"/>
        <svg xmlns="http://www.w3.org/2000/svg" class="chart" role="img" width="100%"
             viewBox="0 0 {$chartWidth} {$chartHeight}" preserveAspectRatio="xMidYMid meet">
          <title>Actions per minute of each player over the game</title>
          <!-- value lines and their labels -->
          <xsl:call-template name="value-lines">
            <xsl:with-param name="top" select="$top"/>
            <xsl:with-param name="value" select="0"/>
            <xsl:with-param name="step" select="$top div 4"/>
          </xsl:call-template>
          <!-- minute marks -->
          <xsl:call-template name="minute-marks">
            <xsl:with-param name="minutes" select="$minutes"/>
            <xsl:with-param name="dx" select="$dx"/>
            <xsl:with-param name="every">
              <xsl:choose>
                <xsl:when test="$minutes &lt;= 20">1</xsl:when>
                <xsl:when test="$minutes &lt;= 50">5</xsl:when>
                <xsl:otherwise>10</xsl:otherwise>
              </xsl:choose>
            </xsl:with-param>
            <xsl:with-param name="minute" select="0"/>
          </xsl:call-template>
          <text x="{$plotLeft + $plotWidth}" y="{$chartHeight - 2}" text-anchor="end" fill="#7d8390" font-size="11">game minute</text>
          <xsl:for-each select="$series">
            <xsl:variable name="colour">
              <xsl:call-template name="text-colour"><xsl:with-param name="name" select="Color"/></xsl:call-template>
            </xsl:variable>
            <xsl:variable name="points">
              <xsl:for-each select="Minute">
                <xsl:value-of select="format-number($plotLeft + (position() - 0.5) * $dx, '0.0')"/>
                <xsl:text>,</xsl:text>
                <xsl:value-of select="format-number($plotTop + $plotHeight - (. div $top) * $plotHeight, '0.0')"/>
                <xsl:text> </xsl:text>
              </xsl:for-each>
            </xsl:variable>
            <polyline fill="none" stroke="{$colour}" stroke-width="{$strokeWidth}" stroke-linejoin="round"
                      stroke-linecap="round" points="{normalize-space($points)}">
              <title>
                <xsl:call-template name="plain"><xsl:with-param name="text" select="PlayerName"/></xsl:call-template>
              </title>
            </polyline>
            <xsl:if test="count(Minute) = 1">
              <circle cx="{$plotLeft + 0.5 * $dx}" cy="{$plotTop + $plotHeight - (Minute div $top) * $plotHeight}"
                      r="3.5" fill="{$colour}"/>
            </xsl:if>
          </xsl:for-each>
        </svg>
        <p class="note">Actions counted in each minute of game time, as the APM counts them; a
          player's last minute may be cut short by the end of the game or the player's leave.</p>
        <ul class="legend">
          <xsl:for-each select="$series">
            <li>
              <xsl:call-template name="player-name"/>
              <span class="muted">
                <xsl:text> peak </xsl:text>
                <xsl:for-each select="Minute">
                  <xsl:sort select="." data-type="number" order="descending"/>
                  <xsl:if test="position() = 1"><xsl:value-of select="."/></xsl:if>
                </xsl:for-each>
              </span>
            </li>
          </xsl:for-each>
        </ul>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="value-lines">
    <xsl:param name="top"/>
    <xsl:param name="value"/>
    <xsl:param name="step"/>
    <xsl:variable name="y" select="$plotTop + $plotHeight - ($value div $top) * $plotHeight"/>
    <line xmlns="http://www.w3.org/2000/svg" x1="{$plotLeft}" x2="{$plotLeft + $plotWidth}" y1="{$y}" y2="{$y}"
          stroke="#30343d" stroke-width="1"/>
    <text xmlns="http://www.w3.org/2000/svg" x="{$plotLeft - 8}" y="{$y + 4}" text-anchor="end" fill="#9aa0ac"
          font-size="12"><xsl:value-of select="round($value)"/></text>
    <xsl:if test="$value + $step &lt;= $top + 0.001">
      <xsl:call-template name="value-lines">
        <xsl:with-param name="top" select="$top"/>
        <xsl:with-param name="value" select="$value + $step"/>
        <xsl:with-param name="step" select="$step"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <xsl:template name="minute-marks">
    <xsl:param name="minutes"/>
    <xsl:param name="dx"/>
    <xsl:param name="every"/>
    <xsl:param name="minute"/>
    <xsl:variable name="x" select="$plotLeft + $minute * $dx"/>
    <line xmlns="http://www.w3.org/2000/svg" x1="{$x}" x2="{$x}" y1="{$plotTop + $plotHeight}"
          y2="{$plotTop + $plotHeight + 5}" stroke="#5c626e" stroke-width="1"/>
    <text xmlns="http://www.w3.org/2000/svg" x="{$x}" y="{$plotTop + $plotHeight + 18}" text-anchor="middle"
          fill="#9aa0ac" font-size="12"><xsl:value-of select="$minute"/></text>
    <xsl:if test="$minute + $every &lt;= $minutes">
      <xsl:call-template name="minute-marks">
        <xsl:with-param name="minutes" select="$minutes"/>
        <xsl:with-param name="dx" select="$dx"/>
        <xsl:with-param name="every" select="$every"/>
        <xsl:with-param name="minute" select="$minute + $every"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- ==== events and chat ==== -->

  <xsl:template name="timeline">
    <xsl:variable name="entries" select="/Game/EventList/Event | /Game/ChatLog/Chat"/>
    <h2>Time line</h2>
    <xsl:choose>
      <xsl:when test="not($entries)">
        <p class="empty">No events and no chat.</p>
      </xsl:when>
      <xsl:otherwise>
        <table class="timeline">
          <thead>
            <tr><th>Time</th><th>What</th><th>Who</th><th>Text</th></tr>
          </thead>
          <tbody>
            <!-- Sorting is stable: at one time the events come before the
                 chat, as the report lists them. -->
            <xsl:for-each select="$entries">
              <xsl:sort select="substring-before(Time, ':') * 60 + substring-after(Time, ':')" data-type="number"/>
              <xsl:apply-templates select="." mode="timeline"/>
            </xsl:for-each>
          </tbody>
        </table>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="Event" mode="timeline">
    <tr class="event">
      <td class="time"><xsl:value-of select="Time"/></td>
      <td class="kind"><span class="tag {Type}"><xsl:value-of select="Type"/></span></td>
      <td class="who">
        <xsl:if test="Player != ''">
          <xsl:call-template name="player-name"><xsl:with-param name="name" select="Player"/></xsl:call-template>
        </xsl:if>
      </td>
      <td class="text"><xsl:value-of select="Text"/></td>
    </tr>
  </xsl:template>

  <xsl:template match="Chat" mode="timeline">
    <tr class="chat">
      <td class="time"><xsl:value-of select="Time"/></td>
      <td class="kind">
        <!-- The mode names the listeners: everybody, the allies, the
             observers, or the one player whispered to. -->
        <xsl:variable name="mode" select="normalize-space(Mode)"/>
        <span class="tag chat">
          <xsl:choose>
            <xsl:when test="$mode = 'All' or $mode = 'Allies' or $mode = 'Observers' or $mode = 'Referees' or $mode = ''">
              <xsl:text>Chat </xsl:text>
              <xsl:value-of select="$mode"/>
            </xsl:when>
            <xsl:when test="starts-with($mode, 'The game has been') or starts-with($mode, 'mode:')">
              <xsl:value-of select="$mode"/>
            </xsl:when>
            <xsl:otherwise>
              <xsl:text>To </xsl:text>
              <xsl:call-template name="plain"><xsl:with-param name="text" select="$mode"/></xsl:call-template>
            </xsl:otherwise>
          </xsl:choose>
        </span>
      </td>
      <td class="who"><xsl:call-template name="player-name"><xsl:with-param name="name" select="Player"/></xsl:call-template></td>
      <td class="text"><xsl:value-of select="Text"/></td>
    </tr>
  </xsl:template>

</xsl:stylesheet>
