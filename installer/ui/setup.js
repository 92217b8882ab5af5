// Flow controller of the setup page: screens, backend calls, progress story and keys.
(() => {
  "use strict";

  // Product web site; the licence and help paths are appended to it.
  const SITE = "https://quillmark.app";

  const shell = window.__SHELL__;
  const $ = (id) => document.getElementById(id);
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  const screens = {
    welcome: $("step-welcome"),
    installing: $("step-installing"),
    done: $("step-done"),
    error: $("step-error"),
  };
  const notice = $("running-notice");
  const closeButton = $("close");
  const desktop = $("desktop");
  const status = $("install-status");
  const installingTitle = $("installing-title");
  const installButton = $("install");
  const hint = $("permission-hint");
  const bar = $("progress");
  const fill = $("progress-fill");
  const pct = $("progress-pct");
  const tasks = Array.from($("tasks").children);
  const errorTitle = $("error-title");
  const errorText = $("error-text");
  const launchButton = $("launch");

  // Ctrl/Meta + these keys would reload, print, find, view source, save or zoom.
  const blockedKeys = new Set(["r", "p", "f", "u", "s", "+", "=", "-", "0"]);

  const reduced = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  let current = screens.welcome;
  let installing = false;
  let shown = 0;
  let anim = 0;
  let toldTask = null;
  // Set from the press of Install until the attempt reaches Installing or stops
  // at the running check, so a second press cannot start a second install.
  let starting = false;
  // Set once this page has asked for an install of its own: from then on it follows that one.
  let ownAttempt = false;
  let collapseTimer = 0;
  // The stage the Installing screen shows in this attempt: an index into STAGES, -1 before the first.
  const STAGES = ["permission", "installing"];
  let stageShown = -1;

  const invoke = (cmd, args) => shell.invoke(cmd, args || {});
  const closeWindow = () => shell.currentWindow().close().catch(() => {});
  const openLink = (path) => invoke("open_link", { url: SITE + path }).catch(() => {});
  const isRunning = (onError) => invoke("app_running").then((r) => r === true, () => onError);

  // How long the page waits to hear from the shell whether an install started before it loaded still runs.
  const ASK_LIMIT = 1000;

  // An install started before this page loaded (the window brought the page back while it ran) is shown rather
  // than a second one offered. Only a shell that offers runningInstall can tell; an answer that fails counts
  // as none, and one that comes after the page has asked for an install of its own is not used.
  const asked = typeof shell.runningInstall === "function"
    ? Promise.resolve()
      .then(() => shell.runningInstall())
      .then((running) => {
        if (running && !ownAttempt) resume(running);
      }, () => {})
    : null;
  // Settled once the page knows whether such an install runs, or has waited ASK_LIMIT ms for the answer.
  // Install, Close and Escape wait for it; with no answer by then the page goes on as if none ran.
  const known = asked
    ? Promise.race([asked, new Promise((resolve) => setTimeout(resolve, ASK_LIMIT))])
    : Promise.resolve();

  // The title-bar close and Escape: nothing while an install runs, else the window closes as soon as the page
  // knows that none does.
  const closeUnlessInstalling = () => known.then(() => {
    if (!installing) closeWindow();
  });

  // Focus lands on the new screen's primary action, else on its title; a screen reader speaks the focused
  // element with its description, which carries the screen's news.
  function show(next) {
    if (next === current) return;
    const previous = current;
    current = next;
    const enter = () => {
      previous.hidden = true;
      previous.classList.remove("leaving");
      next.hidden = false;
      next.classList.remove("entering");
      void next.offsetWidth; // restart the entrance animation
      next.classList.add("entering");
      // The status line's text is already in place, so its live region would not speak it.
      if (next === screens.installing) installingTitle.setAttribute("aria-describedby", status.id);
      if (next === screens.welcome && !notice.hidden) revealNotice();
      const target = next.querySelector(".btn-primary") || $(next.getAttribute("aria-labelledby"));
      target.focus({ preventScroll: true });
    };
    if (reduced) {
      enter();
    } else {
      previous.classList.add("leaving");
      setTimeout(enter, 180);
    }
  }

  // A later status reaches a screen reader through the status line's live region alone, so the title
  // no longer describes itself with it.
  function setStatus(text) {
    installingTitle.removeAttribute("aria-describedby");
    status.textContent = text;
  }

  // Where the screen's text scrolls (a view smaller than the window's own), the notice is scrolled into view.
  function revealNotice() {
    if (getComputedStyle(notice.closest(".step-body")).overflowY === "auto") notice.scrollIntoView({ block: "nearest" });
  }

  // The running notice speaks through its live region where its screen already shows; shown together with a
  // change to Welcome, it describes the Install button that takes focus there.
  function setNotice(visible, withScreenChange) {
    notice.hidden = !visible;
    if (visible) revealNotice();
    if (visible && withScreenChange) installButton.setAttribute("aria-describedby", notice.id);
    else if (!visible) installButton.removeAttribute("aria-describedby");
  }

  function setProgress(p) {
    shown = p;
    const rounded = Math.floor(p + 0.5);
    fill.style.width = p + "%";
    pct.textContent = rounded + "%";
    // An indeterminate bar has no value for assistive technology.
    if (bar.classList.contains("waiting")) bar.removeAttribute("aria-valuenow");
    else bar.setAttribute("aria-valuenow", String(rounded));
    let activeSet = false;
    let reached = null;
    for (const item of tasks) {
      const at = Number(item.dataset.at);
      const active = !activeSet && p < at && p > 0;
      item.classList.toggle("done", p >= at);
      item.classList.toggle("active", active);
      if (active) activeSet = true;
      if (p >= at || active) reached = item;
    }
    announceTask(reached);
  }

  // The task the bar has reached is told once, as the description of the Installing title that holds focus;
  // a bar back at 0 starts the list afresh.
  function announceTask(item) {
    if (item === toldTask) return;
    toldTask = item;
    if (item) installingTitle.setAttribute("aria-describedby", item.id);
  }

  // Moves the bar from its shown value to target with a cubic ease-out.
  function glide(target, length) {
    cancelAnimationFrame(anim);
    const from = shown;
    let start = null;
    const frame = (now) => {
      if (start === null) start = now;
      const t = Math.min(1, (now - start) / length);
      const eased = 1 - Math.pow(1 - t, 3);
      setProgress(from + (target - from) * eased);
      anim = t < 1 ? requestAnimationFrame(frame) : 0;
    };
    anim = requestAnimationFrame(frame);
  }

  // Enters the Installing screen for an attempt; the progress starts afresh unless a stage of this
  // attempt already shows.
  function enterInstalling() {
    setNotice(false);
    installing = true;
    closeButton.disabled = true;
    if (stageShown < 0) {
      setProgress(0);
      setStatus("Getting ready…");
    }
    show(screens.installing);
  }

  async function install() {
    if (starting || installing) return;
    starting = true;
    await known;
    const running = !installing && (await isRunning(false));
    starting = false;
    if (installing) return;
    if (running) {
      setNotice(true, current !== screens.welcome);
      show(screens.welcome);
      return;
    }

    stageShown = -1;
    ownAttempt = true;
    enterInstalling();
    await finish(invoke("install", { desktopShortcut: desktop.checked }), performance.now());
  }

  // An install started before this page loaded (the page was brought back while it ran): the page shows it
  // where it stands, then its outcome, and offers no second one meanwhile.
  async function resume(running) {
    if (running.ended) {
      installing = true;
      closeButton.disabled = true;
      await finish(running.outcome, null);
      return;
    }
    enterInstalling();
    showStage(running.stage);
    await finish(running.outcome, performance.now());
  }

  // Shows an install's outcome: Done, no sooner than 2200 ms after `started` with the bar running full, or
  // at once when the install had ended before this page (`started` null); the Problem screen on an error.
  async function finish(outcome, started) {
    try {
      await outcome;
    } catch (err) {
      cancelAnimationFrame(anim);
      anim = 0;
      installing = false;
      closeButton.disabled = false;
      if (String(err) === "cancelled") {
        errorTitle.textContent = "Setup needs your permission";
        errorText.textContent = "Windows asks before anything is installed for everyone on this PC. Nothing has been changed. Click Try again and choose Yes.";
      } else {
        errorTitle.textContent = "Setup couldn't finish";
        errorText.textContent = String(err);
      }
      show(screens.error);
      return;
    }

    if (started !== null) {
      const rest = 2200 - (performance.now() - started);
      if (rest > 0) await wait(rest);
      glide(100, 450);
      await wait(650);
    }
    installing = false;
    closeButton.disabled = false;
    show(screens.done);
  }

  function fillWelcome(info) {
    $("version").textContent = "Version " + info.version + " for Windows";
    $("install-dir").textContent = info.install_dir;
    $("install-path").title = info.install_dir + "\nInstalled for everyone on this PC";
    if (info.installed) {
      const same = info.installed === info.version;
      $("welcome-title").textContent = same ? "Reinstall Quillmark" : "Update Quillmark";
      $("welcome-lede").textContent = same
        ? "Version " + info.version + " is already installed. Reinstalling keeps your purchases and past recoveries."
        : "Update from version " + info.installed + " to " + info.version + ". Your purchases and past recoveries are kept.";
      const action = same ? "Reinstall" : "Update";
      $("install-label").textContent = action;
      $("running-action").textContent = action;
    }
    setNotice(info.app_running === true, false);
  }

  function onStage(event) {
    showStage(event && event.payload);
  }

  // A stage is shown once per attempt, and never one that came before the stage shown.
  function showStage(stage) {
    const index = STAGES.indexOf(stage);
    if (index <= stageShown) return;
    stageShown = index;
    if (stage === "permission") {
      clearTimeout(collapseTimer);
      setStatus("Waiting for your permission…");
      hint.classList.remove("gone", "collapsed");
      bar.classList.add("waiting");
      bar.removeAttribute("aria-valuenow");
      pct.textContent = "";
    } else if (stage === "installing") {
      setStatus("Installing Quillmark. This only takes a moment.");
      hint.classList.add("gone");
      collapseTimer = setTimeout(() => hint.classList.add("collapsed"), 300);
      bar.classList.remove("waiting");
      setProgress(4);
      glide(90, 3200);
    }
  }

  function onKey(e) {
    const key = e.key;
    if (key === "F5" || ((e.ctrlKey || e.metaKey) && blockedKeys.has(key.toLowerCase()))) {
      e.preventDefault();
    } else if (key === "Escape") {
      closeUnlessInstalling();
    } else if (key === "Enter") {
      const focused = document.activeElement;
      if (focused && focused.matches("button, a")) return;
      const primary = current.querySelector(".btn-primary:not(:disabled)");
      if (primary) {
        e.preventDefault();
        primary.click();
      }
    }
  }

  $("minimize").addEventListener("click", () => {
    shell.currentWindow().minimize().catch(() => {});
  });
  closeButton.addEventListener("click", closeUnlessInstalling);
  $("finish-close").addEventListener("click", closeWindow);
  document.addEventListener("contextmenu", (e) => e.preventDefault());
  document.addEventListener("keydown", onKey);
  document.addEventListener("wheel", (e) => {
    if (e.ctrlKey) e.preventDefault();
  }, { passive: false });

  invoke("setup_info").then(fillWelcome, () => {});

  // While the notice shows on Welcome, check every 2 s whether the product has closed.
  setInterval(async () => {
    if (notice.hidden || installing || current !== screens.welcome) return;
    if (!(await isRunning(true))) setNotice(false);
  }, 2000);

  // A link opens only through the shell, and only on a plain left click: the browser's own handling of a
  // middle or modified click would load the link's address in a second page.
  document.addEventListener("auxclick", (e) => {
    if (e.target instanceof Element && e.target.closest("a")) e.preventDefault();
  });
  $("licence-link").addEventListener("click", (e) => {
    e.preventDefault();
    if (e.button === 0 && !(e.ctrlKey || e.shiftKey || e.metaKey || e.altKey)) openLink("/legal/licence/");
  });
  $("error-help").addEventListener("click", () => openLink("/support/?topic=bug"));
  desktop.addEventListener("change", () => {
    $("shortcut-task").textContent = desktop.checked
      ? "Adding it to Start and your desktop"
      : "Adding it to the Start menu";
  });

  shell.listen("setup-stage", onStage);

  installButton.addEventListener("click", install);
  $("retry").addEventListener("click", install);
  launchButton.addEventListener("click", async () => {
    launchButton.disabled = true;
    try {
      await invoke("launch_app");
    } catch (err) {
      launchButton.disabled = false;
      errorTitle.textContent = "Quillmark is installed";
      errorText.textContent = String(err);
      show(screens.error);
      return;
    }
    setTimeout(closeWindow, 300);
  });
})();
