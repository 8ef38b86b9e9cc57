// One terminal session: the terminal component on its screen element, bound
// to one native shell through the terminal commands and its output channel.
import type { FitAddon } from "@xterm/addon-fit";
import type { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { channel, inShell, invoke, TERMINAL_OUTSIDE } from "../../bridge";
import type { Editor, Usage } from "../../records";
import { terminalTheme } from "./palette";
import { Queue, sessions } from "./queue";

export const EXITED = "Shell exited. Close the session to start another.";
const RESIZE_AFTER = 100;
// The native side stops reading the shell while about 1 MiB waits to be
// acknowledged; acknowledging in steps far below that keeps it reading.
const ACK_EVERY = 64 * 1024;
const USAGE_EVERY = 2000;

// What the session shows through its component.
export interface SessionView {
  error(text: string): void;
  exited(): void;
  usage(usage: Usage | null): void;
}

const encoder = new TextEncoder();

export class TerminalSession {
  readonly id = crypto.randomUUID();
  private opened = false;
  private closed = false;
  private ended = false;
  private discarded = false;
  private term: Terminal | null = null;
  private fit: FitAddon | null = null;
  private readonly commands = new Queue();
  private resizeTimer: ReturnType<typeof setTimeout> | undefined;
  private usageTimer: ReturnType<typeof setTimeout> | undefined;
  private polling = false;
  private frame = 0;
  private readonly stops: (() => void)[] = [];
  private closing: Promise<void> | null = null;
  private written = 0;

  constructor(
    private readonly path: string,
    private readonly screen: HTMLElement,
    private readonly view: SessionView,
    private readonly visible: () => boolean,
  ) {}

  async start(): Promise<void> {
    let loaded;
    try {
      loaded = await Promise.all([
        import("@xterm/xterm"),
        import("@xterm/addon-fit"),
        invoke("editor_settings", { path: this.path }).catch((): Editor | null => null),
        document.fonts.ready.catch(() => undefined),
      ]);
    } catch (e) {
      if (!this.discarded) this.view.error(String(e));
      return;
    }
    if (this.discarded) return;
    const [{ Terminal }, { FitAddon }, editor] = loaded;
    const term = new Terminal({
      theme: terminalTheme(),
      cursorBlink: true,
      fontFamily: getComputedStyle(this.screen).fontFamily,
      fontSize: 12.5,
      lineHeight: 19 / 12.5,
      tabStopWidth: editor && editor.tab_size > 0 ? editor.tab_size : 4,
      allowProposedApi: false,
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(this.screen);
    this.term = term;
    this.fit = fit;
    if (this.visible()) this.fitNow();
    term.onData((text) => this.send(() => invoke("term_write", { id: this.id, bytes: Array.from(encoder.encode(text)) })));
    term.onBinary((text) =>
      this.send(() => invoke("term_write", { id: this.id, bytes: Array.from(text, (c) => c.charCodeAt(0) & 0xff) })),
    );
    term.onResize(() => this.resizeLater());
    this.watch();

    try {
      const opened = await sessions.run(async () => {
        if (this.closed) return false;
        if (!inShell()) throw TERMINAL_OUTSIDE;
        const output = channel((message) => this.receive(message));
        await invoke("term_open", { id: this.id, path: this.path, rows: term.rows, cols: term.cols, output });
        this.opened = true;
        return true;
      });
      if (!opened) return;
    } catch (e) {
      this.view.error(String(e));
      return;
    }
    this.resizeLater();
    if (this.visible()) term.focus();
    this.polling = true;
    void this.pollUsage();
  }

  // The dock was shown again.
  shown(): void {
    if (!this.term) return;
    this.fitNow();
    this.term.focus();
  }

  // Asking again does nothing new; "term_close" goes only for an opened shell.
  close(): Promise<void> {
    if (this.closing) return this.closing;
    this.closed = true;
    this.closing = sessions.run(async () => {
      if (this.opened) await invoke("term_close", { id: this.id });
    });
    return this.closing;
  }

  discard(): void {
    this.discarded = true;
    this.stopPolling();
    for (const stop of this.stops.splice(0)) stop();
    clearTimeout(this.resizeTimer);
    cancelAnimationFrame(this.frame);
    this.close().catch((e: unknown) => console.error("Could not close terminal:", e));
    this.term?.dispose();
    this.term = null;
  }

  private receive(message: unknown): void {
    if (this.closed || typeof message !== "object" || message === null) return;
    const { kind, value } = message as { kind?: unknown; value?: unknown };
    if (kind === "data" && value instanceof Uint8Array) this.write(value);
    else if (kind === "data" && Array.isArray(value)) this.write(Uint8Array.from(value as number[]));
    else if (kind === "error" && typeof value === "string") this.view.error(value);
    else if (kind === "end") this.end();
  }

  // What the terminal has taken in is acknowledged, so that output waiting
  // for it stays bounded however fast the shell writes.
  private write(bytes: Uint8Array): void {
    const term = this.term;
    if (!term) return;
    term.write(bytes, () => {
      this.written += bytes.length;
      if (this.written < ACK_EVERY || this.closed || this.ended) return;
      const consumed = this.written;
      this.written = 0;
      invoke("term_ack", { id: this.id, bytes: consumed }).catch(() => {});
    });
  }

  private end(): void {
    this.ended = true;
    this.stopPolling();
    this.view.exited();
    this.close().catch((e: unknown) => this.view.error(String(e)));
  }

  // Writes and resizes of this session, one after another.
  private send(command: () => Promise<unknown>): void {
    void this.commands.run(async () => {
      if (!this.opened || this.closed || this.ended) return;
      try {
        await command();
      } catch (e) {
        if (!this.closed) this.view.error(String(e));
      }
    });
  }

  private resizeLater(): void {
    clearTimeout(this.resizeTimer);
    this.resizeTimer = setTimeout(() => {
      const term = this.term;
      if (term) this.send(() => invoke("term_resize", { id: this.id, rows: term.rows, cols: term.cols }));
    }, RESIZE_AFTER);
  }

  private fitNow(): void {
    if (this.fit && this.screen.clientWidth > 0 && this.screen.clientHeight > 0) this.fit.fit();
  }

  // Size changes of the screen and colour changes of the page.
  private watch(): void {
    const sized = new ResizeObserver(() => {
      if (this.frame) return;
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        this.fitNow();
      });
    });
    sized.observe(this.screen);
    const retheme = () => {
      if (!this.term) return;
      this.term.options.theme = terminalTheme();
      this.fitNow();
    };
    const root = new MutationObserver(retheme);
    root.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "class", "style"] });
    const scheme = window.matchMedia("(prefers-color-scheme: dark)");
    scheme.addEventListener("change", retheme);
    this.stops.push(
      () => sized.disconnect(),
      () => root.disconnect(),
      () => scheme.removeEventListener("change", retheme),
    );
  }

  private async pollUsage(): Promise<void> {
    let answer: Usage | null = null;
    if (this.opened && !this.closed && !this.ended) {
      try {
        answer = await invoke("term_usage", { id: this.id });
      } catch {
        answer = null;
      }
    }
    if (!this.polling) return;
    this.view.usage(answer);
    this.usageTimer = setTimeout(() => void this.pollUsage(), USAGE_EVERY);
  }

  private stopPolling(): void {
    this.polling = false;
    clearTimeout(this.usageTimer);
  }
}
