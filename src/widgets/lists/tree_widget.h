#pragma once

#include "widgets/lists/lister.h"

/// A forest of nodes as an indented list. Fill `roots` and call RebuildRows; do so again after changing nodes.
class TreeWidget : public Lister {
 public:
  struct Node;
  using NodePtr = std::shared_ptr<Node>;
  using Nodes = std::vector<NodePtr>;

  struct Node : Item {
    using Item::Item;
    virtual ~Node() = default;
    /// Makes this node expandable.
    NodePtr AddChild(std::string label);

    bool expandable = false;
    bool expanded = true;
    bool selectable = true;
    Nodes children;
    int depth = 0;  ///< set by RebuildRows
  };

  static void Selected(const Nodes&) {}
  static void RightClicked(const Nodes&) {}
  static void RequestDeletion(const Nodes&) {}
  static void DoubleClicked(const NodePtr&) {}
  static void Expanded(const NodePtr&) {}
  static void Collapsed(const NodePtr&) {}
  static void DragRequested(const Nodes&) {}

  explicit TreeWidget(Widget* parent);

  NodePtr AddRoot(std::string label) { return roots.emplace_back(std::make_shared<Node>(std::move(label))); }
  void RebuildRows();
  /// Opens the node's ancestors and scrolls to it, without notifying.
  void RevealNode(const NodePtr& node, bool select);
  void ToggleExpansion(int row);
  NodePtr GetNodeParent(int row) const;
  Nodes SelectedNodes() const;
  /// Parents before their children.
  static void ForEachNode(const NodePtr& node, const std::function<void(const NodePtr&)>& visit);
  /// Appends the nodes from `target` up to `node`.
  static bool FindNodePath(const NodePtr& target, const NodePtr& node, Nodes& path);
  virtual void StartDrag(const Nodes& nodes) { EmitNodes(&DragRequested, nodes); }

  /// A listener of DragRequested turns dragging on, and keeps a press on a selected row from reducing the selection.
  int64_t AddListener(SignalKey signal, std::shared_ptr<iListener> listener) override;

  void PaintItem(Painter& painter, int row, const MvRect& rect) override;
  void ItemClicked(int row, const MouseEvent& event) override;
  bool AllowsMultiSelection(int row) const override;
  void MouseMoveEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;

  Nodes roots;
  Nodes rows;                ///< the visible nodes, parallel to `items`
  bool dragEnabled = false;  ///< implied by a listener of DragRequested
  bool showEmpty = true;     ///< an open node without children shows a row that says so

 private:
  bool HasNode(int row) const { return IsValid(row) && row < int(rows.size()); }
  bool HasExpander(const Node& node) const { return node.expandable && (showEmpty || !node.children.empty()); }
  int RowOfNode(const NodePtr& node) const;
  void AddRows(const NodePtr& node, int depth);
  /// Rebuilds the rows, keeping the selection and the current node.
  void Refold();
  void OnRightClicked(int row);
  void OnRequestDeletion(int /*entry*/) { EmitNodes(&RequestDeletion, SelectedNodes()); }
  void OnDoubleClicked(int row);

 protected:
  void EmitSelected() { EmitNodes(&Selected, SelectedNodes()); }
  // The arguments are copies, which stay valid while listeners rebuild the rows.
  void EmitNode(void (*signal)(const NodePtr&), NodePtr node) { Emit(signal, node); }
  void EmitNodes(void (*signal)(const Nodes&), Nodes nodes) { Emit(signal, nodes); }
};
