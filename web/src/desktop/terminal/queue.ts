// Work that runs one after another: each task starts when the one before it
// has settled, whether it succeeded or failed.
export class Queue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const next = this.tail.then(task, task);
    this.tail = next.catch(() => {});
    return next;
  }
}

// Every "term_open" and "term_close" of the page, whichever session sends it.
export const sessions = new Queue();
