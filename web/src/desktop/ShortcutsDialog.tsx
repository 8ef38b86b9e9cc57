import { useEffect, useRef } from "react";
import { keyText, SHORTCUTS } from "./shortcuts";

// A modal dialog: Escape closes it, like its close button.
export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const d = dialog.current;
    if (d && !d.open) d.showModal();
    return () => d?.close();
  }, []);
  return (
    <dialog
      className="shortcuts-dialog"
      ref={dialog}
      aria-labelledby="shortcuts-title"
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      <div className="dialog-head">
        <h2 id="shortcuts-title">Keyboard shortcuts</h2>
        <button type="button" className="dialog-close" aria-label="Close keyboard shortcuts" onClick={onClose}>
          ×
        </button>
      </div>
      <table className="shortcut-table">
        <tbody>
          {SHORTCUTS.map((s) => (
            <tr key={s.id}>
              <td>{s.label}</td>
              <td>
                <kbd>{keyText(s)}</kbd>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="dialog-note">When the terminal has focus, other shortcuts go to your shell.</p>
    </dialog>
  );
}
