// A scene that stresses drawing: a full-window scrolling backdrop and a few
// hundred sprites that move, turn, scale and fade every frame. The page
// counts its own frames and reports to the server it came from:
//   POST /event {kind: "loaded"|"start"|"result", ...}
// The answer to "result" may name the next address to open. A 100 ms timer
// counts beside the frames: a browser that draws on the page's main thread
// may starve the page's own timers, which games keep their logic on.
(function () {
  var params = new URLSearchParams(location.search);
  var rendererName = params.get("renderer") || "auto";
  var SPRITES = parseInt(params.get("sprites") || "400", 10);
  var WARMUP_MS = parseInt(params.get("warmup") || "3000", 10);
  var MEASURE_MS = parseInt(params.get("measure") || "10000", 10);

  function post(body, then) {
    var x = new XMLHttpRequest();
    x.open("POST", "/event");
    x.setRequestHeader("Content-Type", "application/json");
    x.onload = function () { if (then) then(x.responseText); };
    x.send(JSON.stringify(body));
  }

  var started = 0, startFrame = 0, state = "warmup", ticks = 0;
  setInterval(function () { ++ticks; }, 100);

  function makeTextures(scene) {
    var colours = [0xff5050, 0x50ff80, 0x5090ff, 0xffd040, 0xd060ff, 0x40e0e0];
    colours.forEach(function (c, i) {
      var g = scene.make.graphics({ x: 0, y: 0, add: false });
      g.fillStyle(c, 1);
      g.fillCircle(24, 24, 22);
      g.fillStyle(0xffffff, 0.8);
      g.fillTriangle(24, 6, 38, 34, 10, 34);
      g.lineStyle(3, 0x000000, 0.6);
      g.strokeCircle(24, 24, 22);
      g.generateTexture("ball" + i, 48, 48);
      g.destroy();
    });
    var b = scene.make.graphics({ x: 0, y: 0, add: false });
    for (var y = 0; y < 8; ++y)
      for (var x = 0; x < 8; ++x) {
        b.fillStyle(((x + y) & 1) ? 0x1c3a4a : 0x24485a, 1);
        b.fillRect(x * 32, y * 32, 32, 32);
      }
    b.generateTexture("tile", 256, 256);
    b.destroy();
  }

  var Bench = new Phaser.Class({
    Extends: Phaser.Scene,
    initialize: function Bench() { Phaser.Scene.call(this, { key: "bench" }); },
    create: function () {
      makeTextures(this);
      var w = this.scale.width, h = this.scale.height;
      this.backdrop = this.add.tileSprite(0, 0, w, h, "tile").setOrigin(0, 0);
      this.sprites = [];
      for (var i = 0; i < SPRITES; ++i) {
        var s = this.add.image(Math.random() * w, Math.random() * h, "ball" + (i % 6));
        s.vx = (Math.random() - 0.5) * 8;
        s.vy = (Math.random() - 0.5) * 8;
        s.spin = (Math.random() - 0.5) * 0.2;
        s.phase = Math.random() * 6.28;
        this.sprites.push(s);
      }
      this.label = this.add.text(10, 10, "", { font: "20px sans-serif", color: "#ffffff" });
      this.scale.on("resize", function (size) {
        this.backdrop.setSize(size.width, size.height);
      }, this);
      post({ kind: "loaded", renderer: rendererName, type: this.game.renderer.type,
             width: w, height: h });
    },
    update: function (time) {
      var w = this.scale.width, h = this.scale.height;
      this.backdrop.tilePositionX += 1.5;
      this.backdrop.tilePositionY += 0.7;
      for (var i = 0; i < this.sprites.length; ++i) {
        var s = this.sprites[i];
        s.x += s.vx; s.y += s.vy;
        if (s.x < 0 || s.x > w) s.vx = -s.vx;
        if (s.y < 0 || s.y > h) s.vy = -s.vy;
        s.rotation += s.spin;
        s.setScale(0.8 + 0.4 * Math.sin(time / 500 + s.phase));
        s.alpha = 0.6 + 0.4 * Math.sin(time / 700 + s.phase);
      }
      var frame = this.game.loop.frame;
      this.label.setText(rendererName + " " + this.game.loop.actualFps.toFixed(1) + " fps");
      if (state === "warmup" && time >= WARMUP_MS) {
        state = "measuring";
        started = performance.now();
        startFrame = frame;
        ticks = 0;
        post({ kind: "start", renderer: rendererName });
      } else if (state === "measuring" && performance.now() - started >= MEASURE_MS) {
        state = "done";
        var seconds = (performance.now() - started) / 1000;
        var frames = frame - startFrame;
        post({ kind: "result", renderer: rendererName, type: this.game.renderer.type,
               frames: frames, seconds: seconds, fps: frames / seconds, timer: ticks / seconds,
               width: w, height: h }, function (answer) {
          try {
            var next = JSON.parse(answer).next;
            if (next) location.href = next;
          } catch (e) {}
        });
      }
    }
  });

  new Phaser.Game({
    type: rendererName === "canvas" ? Phaser.CANVAS
        : rendererName === "webgl" ? Phaser.WEBGL : Phaser.AUTO,
    backgroundColor: "#000000",
    scale: { mode: Phaser.Scale.RESIZE, width: window.innerWidth, height: window.innerHeight },
    banner: false,
    scene: Bench
  });
})();
