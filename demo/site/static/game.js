// A go board in harbour fog: stones are placed one by one and the fog drifts,
// so a player (and a test's screenshot) can see the page is alive.
(function () {
  var params = new URLSearchParams(location.search);
  document.getElementById("player").textContent = params.get("user") || "旅人";
  document.getElementById("zone").textContent = params.get("zone") === "2" ? "二区 · 潮汐" : "一区 · 雾港";
  var canvas = document.getElementById("board");
  var ctx = canvas.getContext("2d");
  var stones = [], move = 0, seed = 7;
  function rand() { seed = (seed * 16807) % 2147483647; return seed / 2147483647; }
  function resize() { canvas.width = innerWidth; canvas.height = innerHeight; }
  addEventListener("resize", resize);
  resize();
  function draw(t) {
    var w = canvas.width, h = canvas.height, n = 19;
    var size = Math.min(w, h) * 0.8, cell = size / (n - 1);
    var x0 = (w - size) / 2, y0 = (h - size) / 2;
    ctx.fillStyle = "#0b141b"; ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = "#c9a461"; ctx.fillRect(x0 - cell, y0 - cell, size + 2 * cell, size + 2 * cell);
    ctx.strokeStyle = "#5a4022"; ctx.lineWidth = 1;
    for (var i = 0; i < n; i++) {
      ctx.beginPath(); ctx.moveTo(x0, y0 + i * cell); ctx.lineTo(x0 + size, y0 + i * cell); ctx.stroke();
      ctx.beginPath(); ctx.moveTo(x0 + i * cell, y0); ctx.lineTo(x0 + i * cell, y0 + size); ctx.stroke();
    }
    stones.forEach(function (s) {
      ctx.beginPath(); ctx.arc(x0 + s.x * cell, y0 + s.y * cell, cell * 0.46, 0, 7);
      ctx.fillStyle = s.black ? "#141414" : "#f4f1e8"; ctx.fill();
    });
    for (var k = 0; k < 3; k++) {
      var fx = (Math.sin(t / 4000 + k * 2) * 0.5 + 0.5) * w, fy = h * (0.3 + 0.2 * k);
      var g = ctx.createRadialGradient(fx, fy, 0, fx, fy, w * 0.4);
      g.addColorStop(0, "rgba(200,215,225,0.16)"); g.addColorStop(1, "rgba(200,215,225,0)");
      ctx.fillStyle = g; ctx.fillRect(0, 0, w, h);
    }
    requestAnimationFrame(draw);
  }
  setInterval(function () {
    if (stones.length > 120) stones = [];
    stones.push({ x: Math.floor(rand() * 19), y: Math.floor(rand() * 19), black: move % 2 === 0 });
    document.getElementById("move").textContent = ++move;
  }, 700);
  requestAnimationFrame(draw);

  // The game's pulse, reported to the site about once a second: how often a
  // 100 ms timer and the animation frames have fired so far, whether the
  // page counts as hidden and how often it was told its visibility changed.
  // A game that sleeps in the background shows here.
  var ticks = 0, frames = 0, changes = 0;
  document.addEventListener("visibilitychange", function () { changes++; });
  setInterval(function () { ticks++; }, 100);
  (function frame() { frames++; requestAnimationFrame(frame); })();
  function pulse() {
    var q = "t=" + Math.round(performance.now()) + "&ticks=" + ticks + "&frames=" + frames +
            "&hidden=" + (document.hidden ? 1 : 0) + "&changes=" + changes;
    fetch("/report/pulse?" + q, { cache: "no-store" }).catch(function () {});
  }
  setInterval(pulse, 1000);
})();
